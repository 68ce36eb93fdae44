/*
 * Remembers just the head of the viewer chain and sends it each clipboard change, leaving every
 * viewer to keep its own successor.
 */
#include "Platform/ui/ClipboardViewer.h"

#include <QClipboard>
#include <QGuiApplication>

namespace norvane {
namespace {

WindowHandle g_head = 0;
bool g_connected = false;

void clipboardChanged() {
  // A head destroyed without leaving the chain is forgotten before anything is sent to it.
  if (g_head != 0 && !IsWindow(g_head)) g_head = 0;
  if (g_head != 0) SendMessage(g_head, kMsgDrawClipboard, 0, 0);
}

}  // namespace

WindowHandle SetClipboardViewer(WindowHandle window) {
  // One connection serves all viewers; without the flag each registration would add another and
  // the head would hear one change several times.
  if (!g_connected && QGuiApplication::clipboard() != nullptr) {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, clipboardChanged);
    g_connected = true;
  }
  const WindowHandle previous = g_head != 0 && IsWindow(g_head) ? g_head : 0;
  g_head = window;
  return previous;
}

bool ChangeClipboardChain(WindowHandle remove, WindowHandle next) {
  if (g_head == 0) return false;
  if (g_head == remove) {
    g_head = next;
    return true;
  }
  SendMessage(g_head, kMsgChangeCbChain, remove, static_cast<LParam>(next));
  return true;
}

WindowHandle GetClipboardViewer() { return g_head; }

}  // namespace norvane
