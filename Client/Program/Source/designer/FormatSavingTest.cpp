/*
 * Tests how the designer locks, previews and saves formats, and which messages its frame window
 * hears on the way. The first fixture fills an editor by hand on a format file with no server
 * link, the second leaves every request waiting on a queue that does not answer, and the last test
 * runs against the real engine. A recording frame and scripted message boxes gather what the code
 * under test sends out. Both collect over several steps, so the tests call take() to empty them
 * before the next step is judged.
 */
#include "Client/Program/Source/designer/FormatSaving.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/FormatLoading.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SaveAsDialog.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/formats/BlobSource.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/seams/FileOpenRequest.h"
#include "Client/Program/Source/seams/FormatReplacement.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using formats_test::FileRef;
using formats_test::FormatRef;
using test::DesignerTest;
using test::ScriptedBoxes;

// What the frame heard: 1332 and 1333 with their three words.
struct FrameMessage {
  uint32_t message;
  // The tests only compare these addresses and never follow them, so the formats and files behind
  // them may already be released.
  const void* first;
  const void* second;
  // The meaning depends on the message: the serial for a replaced format, the address of the
  // format for a replaced file.
  uintptr_t third;
};
// Global because the window procedure is a plain function with no object to write to. All
// recording frames share this list.
std::vector<FrameMessage> g_frameHeard;

// Copies the words out while the message is being handled, so no pointer to the sender's change
// structure is kept. Messages other than the two replacements go to the default procedure and
// leave no trace.
LResult RecordingFrameProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kFormatReplacedMessage) {
    const auto* change = reinterpret_cast<const FormatReplacement*>(lParam);
    g_frameHeard.push_back({message, change->oldFormat, change->newFormat, change->serial});
    return 0;
  }
  if (message == kFormatFileReplacedMessage) {
    const auto* change = reinterpret_cast<const FormatFileReplacement*>(lParam);
    g_frameHeard.push_back(
        {message, change->oldFile, change->newFile, reinterpret_cast<uintptr_t>(change->format)});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A frame window that records what the designer tells it.
class RecordingFrame {
 public:
  RecordingFrame() {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"SaveTestFrame", RecordingFrameProc, 1});
    window_ = CreateWindowEx(0, "SaveTestFrame", "", 0, 0, 0, 10, 10, 0, 0, nullptr);
    SetFrameMainWindow(window_);
    // Nothing recorded by an earlier test may count in this one.
    g_frameHeard.clear();
  }
  ~RecordingFrame() {
    // The frame is withdrawn before its window goes, so the registered handle never names a
    // destroyed window.
    SetFrameMainWindow(0);
    DestroyWindow(window_);
  }
  // Hands over the messages heard since the last call and empties the list, so the sizes checked
  // in a test count one step only.
  std::vector<FrameMessage> take() {
    std::vector<FrameMessage> heard = g_frameHeard;
    g_frameHeard.clear();
    return heard;
  }

 private:
  WindowHandle window_ = 0;
};

// Expected as the serial in messages about the edited format. It differs from 0, which the
// messages use for every window.
constexpr uint32_t kOrigin = 77;

class FormatSaving : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    file_ = formats::FormatFile::create();
    editor_.formatFile = file_;
    // The editor gets a reference of its own; the one from create() stays with the fixture, which
    // gives it back in TearDown.
    file_->addRef();
    editor_.formatName = u"Short";
    editor_.format = formats::Format::create(file_, u"Short");
    editor_.origin = kOrigin;
    editor_.pageRight = 20;
    editor_.pageBottom = 3;
    field(1, {0, 0, 10, 1});
  }
  void TearDown() override { formats::FormatFile::release(file_); }

  uitest::LibraryStrings strings_;
  ScriptedBoxes boxes_;
  RecordingFrame frame_;
  formats::FormatFile* file_ = nullptr;
};

// Follows the chain of replacements: edited format to first preview, first preview to second,
// second back to the edited format. The serial tells how far each message reaches: 77 for the
// window the editor came from, 0 for every window.
TEST_F(FormatSaving, UpdatesReplaceThePreviewAndQuittingPutsTheWindowsBack) {
  UpdateFormat(&editor_);
  formats::Format* first = editor_.savedFormat;
  ASSERT_NE(first, nullptr);
  EXPECT_NE(formats::Format::getLayoutFlags(first) & formats::kLayoutPreview, 0);
  std::vector<FrameMessage> heard = frame_.take();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, editor_.format);
  EXPECT_EQ(heard[0].second, first);
  EXPECT_EQ(heard[0].third, kOrigin);

  // Set by hand in place of a real edit; the update has to clear it again.
  editor_.flags |= kEditorChangedSinceApply;
  UpdateFormat(&editor_);
  formats::Format* second = editor_.savedFormat;
  EXPECT_EQ(editor_.flags & kEditorChangedSinceApply, 0u);
  heard = frame_.take();
  ASSERT_EQ(heard.size(), 2u) << "from the preview to the new one, from the edited one";
  EXPECT_EQ(heard[0].first, first);
  EXPECT_EQ(heard[0].second, second);
  EXPECT_EQ(heard[0].third, 0u) << "every window of the preview";
  EXPECT_EQ(heard[1].first, editor_.format);
  EXPECT_EQ(heard[1].third, kOrigin);

  DiscardChanges(&editor_);
  heard = frame_.take();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, second);
  EXPECT_EQ(heard[0].second, editor_.format) << "every window back on the edited format";
  EXPECT_EQ(heard[0].third, 0u);
  EXPECT_EQ(editor_.savedFormat, nullptr);
}

// Each row sets up the file's flags, its editing count and the format's preview flag, then checks
// the state and what the three modes make of it. The count alone blocks only the native format:
// with a count of 1 it gives state 3, while the named format stays at 0.
TEST_F(FormatSaving, TheEditingStateOfAFormatDecidesWhichModesMayOpenIt) {
  formats::Format* native = formats::Format::create(file_, u"");
  formats::Format* other = editor_.format;
  const struct {
    const char* what;
    formats::Format* format;
    uint32_t fileFlags;
    int editing;
    // Only zero or not zero matters here, as the loop sets or clears the preview flag from it.
    uint16_t layoutFlag;
    int state;
    const char* refusal;  // in edit mode; null when allowed
  } rows[] = {
      {"nothing edited", other, 0, 0, 0, 0, nullptr},
      {"the format a preview", other, 0, 0, formats::kLayoutPreview, 1,
       "This format is already being edited."},
      {"the native format edited", other, formats::kFormatFileNativeEdited, 1, 0, 2,
       "The native format is currently being edited."},
      {"the native one while another is edited", native, 0, 1, 0, 3,
       "Another format is being created or edited."},
      {"another while another is edited", other, 0, 1, 0, 0, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    file_->setFlags(row.fileFlags);
    file_->setEditingCount(row.editing);
    row.format->setDesignerFlag(formats::kLayoutPreview, row.layoutFlag != 0);
    EXPECT_EQ(FormatEditState(row.format, row.format == native), row.state);
    // Rows with state 0 leave out the lock in edit mode: this file has no server link, so the lock
    // would fail for that reason and not because of the state.
    if (row.state != 0) {
      EXPECT_EQ(LockFormatForEditing(row.format, EditMode::kEdit), 0);
      const std::vector<std::string> texts = boxes_.take();
      ASSERT_EQ(texts.size(), 1u);
      // Finding the text at position 0 makes this a test of the beginning only; the rest of the
      // message may differ.
      EXPECT_EQ(texts[0].rfind(row.refusal, 0), 0u) << texts[0];
    }
    EXPECT_EQ(LockFormatForEditing(row.format, EditMode::kViewOnly), 1);
    // Duplicating is refused only in state 2, when the native format is being edited. A preview
    // (1) or another format being edited (3) does not stand in its way.
    EXPECT_EQ(LockFormatForEditing(row.format, EditMode::kDuplicate), row.state == 2 ? 0 : 1);
    // Drops the box the duplicate attempt may have shown, so the next row again expects exactly
    // one.
    boxes_.take();
  }
  // The counting below starts from 0 and without the native mark, whatever the last row left
  // behind.
  file_->setFlags(0);
  file_->setEditingCount(0);
  other->setDesignerFlag(formats::kLayoutPreview, false);

  // Opening and closing designers count on the file; the native one marks it.
  BeginFormatFileEditing(file_, true);
  BeginFormatFileEditing(file_, false);
  EXPECT_EQ(file_->editingCount(), 2);
  EXPECT_EQ(CheckNativeNotEdited(file_), 0);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].caption, "Edit Format");
  EndFormatFileEditing(file_, true);
  // One designer is still counted here, so this answer rests on the native mark and not on the
  // count.
  EXPECT_EQ(CheckNativeNotEdited(file_), 1);
  EndFormatFileEditing(file_, false);
  EndFormatFileEditing(file_, false);
  EXPECT_EQ(file_->editingCount(), 0) << "never below 0";
  formats::Format::release(native);
}

TEST_F(FormatSaving, OnlyTheNativeFormatOfAnOldFormatFileAsksBeforeItIsEdited) {
  formats::Format* native = formats::Format::create(file_, u"");
  const struct {
    const char* what;
    formats::Format* format;
    uint32_t fileFlags;
    int answer;
    int result;
    bool asked;
  } rows[] = {
      {"a named format", editor_.format, 0x01, kIdCancel, 1, false},
      {"the native format of a new file", native, 0, kIdCancel, 1, false},
      {"the native format of an old file, cancelled", native, 0x01, kIdCancel, 0, true},
      {"the native format of an old file, agreed", native, 0x01, kIdOk, 1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    file_->setFlags(row.fileFlags);
    // The rows that expect no question are scripted to cancel. Had a box come up there, the result
    // would be 0, as in the third row, and not 1.
    boxes_.answer({row.answer});
    EXPECT_EQ(ConfirmOldFormatFile(row.format), row.result);
    EXPECT_EQ(boxes_.take().size(), row.asked ? 1u : 0u);
  }
  formats::Format::release(native);
}

int g_prompted = 0;
// Changes the name before it cancels, so the test can see that the caller puts the old name back
// and does not rely on the prompt leaving it alone.
int CancelPrompt(FormatEditor* editor) {
  ++g_prompted;
  editor->formatName = u"Typed but cancelled";
  return 0;
}

TEST_F(FormatSaving, SaveInDuplicateModeAlwaysAsksForANameAndCancelKeepsTheName) {
  InstallSaveAsPrompt(&CancelPrompt);
  g_prompted = 0;
  // The second argument asks for Save As. It is false here and in the next mode, so the prompt
  // comes from the mode alone; in edit mode it takes true to bring it up.
  editor_.mode = EditMode::kDuplicate;
  EXPECT_EQ(SaveFormatByMode(&editor_, false), 0);
  EXPECT_EQ(g_prompted, 1);
  EXPECT_EQ(editor_.formatName, u"Short");
  editor_.mode = EditMode::kSaveAsOnly;
  EXPECT_EQ(SaveFormatByMode(&editor_, false), 0);
  EXPECT_EQ(g_prompted, 2) << "a format the user may not change is never saved over";
  editor_.mode = EditMode::kEdit;
  EXPECT_EQ(SaveFormatByMode(&editor_, true), 0);
  EXPECT_EQ(g_prompted, 3);
  editor_.mode = EditMode::kViewOnly;
  EXPECT_EQ(SaveFormatByMode(&editor_, true), 0);
  EXPECT_EQ(g_prompted, 3) << "nothing is saved in view-only mode";
  // The prompt is installed outside the fixture, so it has to be taken out by hand before other
  // tests run.
  InstallSaveAsPrompt(nullptr);
  EXPECT_TRUE(frame_.take().empty()) << "nothing saved, no window told";
}

TEST_F(FormatSaving, ALockThatCannotBeAskedForNamesTheError) {
  // A format without its server link cannot be locked.
  EXPECT_EQ(LockFormatForEditing(editor_.format, EditMode::kEdit), 0);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text,
            "This format is already being edited, by machine (error, code=245).");
  // A lock that failed must not leave the format marked as locked.
  EXPECT_EQ(formats::Format::getLayoutFlags(editor_.format) & formats::kLayoutEditLocked, 0);
}

// The progress strip: what it began with and how often it ended.
class RecordedProgress final : public StubProgressDisplay {
 public:
  // Registers itself for its own lifetime; the destructor takes the pointer back, so no later
  // progress call reaches a dead object.
  RecordedProgress() { SetStatusProgress(this); }
  ~RecordedProgress() override { SetStatusProgress(nullptr); }
  void begin(std::uint32_t text) override {
    begun.push_back(text);
    active = true;
  }
  void end() override {
    ++ended;
    active = false;
  }
  int isActive() override { return active ? 1 : 0; }
  std::vector<std::uint32_t> begun;
  int ended = 0;
  bool active = false;
};

// A format open on a server that does not answer: the requests wait until
// the wait is given up (a quit message ends every wait with 249).
class SavingUnanswered : public formattest::QueuedFormatFile {
 protected:
  void SetUp() override {
    QueuedFormatFile::SetUp();
    ui_test::EnsureUiThread();
    formatFile_ = formats::FormatFile::create();
    formatFile_->setConversation(file_);
    format_ = formats::Format::create(formatFile_, u"Short");
    RFORMAT* request = nullptr;
    // The load stays pending for the whole test. It gives the format the request whose
    // conversation the save is later sent on.
    ASSERT_EQ(format_->startLoad(&request), COMMAND_PENDING);
    request->Release();
    // The result is dropped on purpose: the messages of the load are taken away here, so that the
    // first one a test sees is its own.
    sent();
  }
  void TearDown() override {
    // The format goes before its file, and both before the base class tears down the conversation
    // they use.
    formats::Format::release(format_);
    formats::FormatFile::release(formatFile_);
    QueuedFormatFile::TearDown();
  }
  // The quit message the wait kept for the outer loop.
  static bool quitKept() {
    // The filter lets only the quit message through, and removing it keeps it from ending a later
    // wait.
    Msg msg;
    return PeekMessage(&msg, 0, kMsgQuit, kMsgQuit, kPeekRemove) != 0;
  }

  uitest::LibraryStrings strings_;
  ScriptedBoxes boxes_;
  formats::FormatFile* formatFile_ = nullptr;
  formats::Format* format_ = nullptr;
};

TEST_F(SavingUnanswered, ACancelledPermissionRequestShowsNothing) {
  RecordedProgress progress;
  // Posted before the call, so the wait inside finds it and gives up at once; with no answer
  // coming, the test would otherwise hang.
  PostQuitMessage(0);
  EXPECT_EQ(LockFormatForEditing(format_, EditMode::kEdit), 0);
  EXPECT_TRUE(quitKept());
  EXPECT_EQ(progress.begun, (std::vector<std::uint32_t>{kTextRequestingEdit}));
  EXPECT_EQ(progress.ended, 1);
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(formats::Format::getLayoutFlags(format_) & formats::kLayoutEditLocked, 0);
  const std::vector<linktest::Message> messages = sent();
  ASSERT_FALSE(messages.empty());
  // The request had already gone out when the wait was given up, so cancelling shows no box but
  // does not unsend the message.
  EXPECT_EQ(linktest::numberOf(messages[0]), wire::C_FORMAT_EDIT_START);
}

TEST_F(SavingUnanswered, ASaveNotAnsweredTellsNoWindowAndSendsTheFlagsOfTheFormatBlob) {
  RecordingFrame frame;
  FormatEditor editor;
  editor.fontSet = CreateFontSet(0, DefaultFontSetDescription(), false);
  editor.formatFile = formatFile_;
  formatFile_->addRef();
  editor.format = format_;
  // As in the other fixture, the editor holds its own references to format and file, beside those
  // TearDown releases.
  format_->addRef();
  editor.formatName = u"Short";
  editor.pageRight = 20;
  editor.pageBottom = 2;
  editor.hasDescription = true;
  editor.description = "Notes";
  // Set so that the check after the save means something: a save without an answer must leave the
  // editor marked as modified.
  editor.flags |= kEditorChangedSinceSave;
  FEDObject* text = CreateLinkedObject(&editor, kKindMerge);
  text->position = {0, 0, 10, 1};
  text->setText(u"Dear customer");
  RecordedProgress progress;
  PostQuitMessage(0);
  EXPECT_EQ(SaveFormat(&editor), 0);
  EXPECT_TRUE(quitKept());
  EXPECT_EQ(progress.begun, (std::vector<std::uint32_t>{kTextSavingFormat}));
  EXPECT_EQ(progress.ended, 1);
  EXPECT_TRUE(frame.take().empty());
  EXPECT_EQ(editor.savedFormat, nullptr);
  EXPECT_NE(editor.flags & kEditorChangedSinceSave, 0u) << "still modified";

  std::optional<wire::FormatSaveCommand> save;
  // Other messages may stand in the queue as well, so the save command is picked out by its
  // number; if there were several, the last would be kept.
  for (const linktest::Message& m : sent())
    if (linktest::numberOf(m) == wire::C_FORMAT_SAVE) save = wire::ParseFormatSaveCommand(m);
  ASSERT_TRUE(save.has_value());
  EXPECT_EQ(save->formatConversation, format_->request()->convId())
      << "on the edited format's link";
  EXPECT_EQ(save->flags, formats::kBlobSourceShowsNoField) << "a merge block shows no field";
  // Six characters, not five: the description is sent together with its closing zero.
  EXPECT_EQ(std::string(save->parts[0].begin(), save->parts[0].end()), std::string("Notes", 6));
  EXPECT_TRUE(save->parts[1].empty()) << "no print settings";
  EXPECT_FALSE(save->parts[2].empty());
  EXPECT_TRUE(save->parts[3].empty() && save->parts[4].empty()) << "an alternative format";
}

// The frame's door for open requests: what it was asked, and its answer.
class AskedOpens final : public FileOpenServices {
 public:
  // The server is kept as a bare pointer for comparison. Taking a reference here would disturb the
  // count the test measures.
  struct Asked {
    std::string name;
    std::uint32_t flags;
    IRServer* server;
  };
  bool postOpenRequest(const std::string& name, std::uint32_t flags, IRServer* server) override {
    asked.push_back({name, flags, server});
    return queued;
  }
  std::vector<Asked> asked;
  bool queued = true;
};

TEST_F(SavingUnanswered, TheFrameIsAskedToOpenTheFormatFileOfASavedFormat) {
  AskedOpens opens;
  ScopedNeighbour<FileOpenServices> installed(&opens);
  FileRef alone(formats::FormatFile::create());
  FormatRef unlinked(formats::Format::create(alone.get(), u""));
  EXPECT_FALSE(PostFileOpenRequest(unlinked.get())) << "a file without a conversation";
  EXPECT_FALSE(PostFileOpenRequest(nullptr));
  // Both refusals have to happen before the frame is reached, so it must not have been asked at
  // all.
  EXPECT_TRUE(opens.asked.empty());

  // The frame takes its own use of the server; the designer keeps none.
  const std::int32_t uses = server_->refCount();
  ASSERT_TRUE(PostFileOpenRequest(format_));
  ASSERT_EQ(opens.asked.size(), 1u);
  EXPECT_EQ(opens.asked[0].name, file_->displayName());
  EXPECT_EQ(opens.asked[0].flags, 0u);
  EXPECT_EQ(opens.asked[0].server, server_);
  // The count was read before the call. An equal count afterwards shows that any reference taken
  // for the request was given back.
  EXPECT_EQ(server_->refCount(), uses);

  // Checks the refusal path too: the reference count has to balance even when the frame turns the
  // request down.
  opens.queued = false;
  EXPECT_FALSE(PostFileOpenRequest(format_)) << "the frame queued nothing";
  EXPECT_EQ(server_->refCount(), uses);
}

// The real engine: the card layout of a loaded database edited, saved, and
// saved again under another name.
std::string FormatNames(RFORMATFILE* file) {
  // Stays alive until its names have been read, since they are held in the sink. When the request
  // cannot start, the list is empty and so is the result.
  auto* sink = new formattest::RecordingSink();
  RListFormats* list = nullptr;
  std::string names;
  if (file->requestFormatList(&list, 0, sink) == kStatusOk && list != nullptr) {
    EXPECT_EQ(WaitForConversation(list, nullptr), kStatusOk);
    list->Release();
  }
  // Going through c_str() cuts each name at its first zero character. The brackets make a search
  // for "[Short]" match the whole name and not the start of a longer one.
  for (const std::string& name : sink->received) names += "[" + std::string(name.c_str()) + "]";
  sink->release();
  return names;
}

int g_saveAsPrompted = 0;
// The accepting counterpart of CancelPrompt: fills in name and description as a user would, and
// returns 1 so that the save goes ahead.
int ShortPrompt(FormatEditor* editor) {
  ++g_saveAsPrompted;
  editor->formatName = u"Short";
  editor->description = "The short card";
  editor->hasDescription = true;
  return 1;
}

// Loads the named layout of file and waits for it.
formats::Format* LoadLayout(formats::FormatFile* file, const char16_t* name) {
  // The caller owns the returned format and has to release it; the tests wrap it in a FormatRef.
  // An empty name loads the native layout.
  formats::Format* format = formats::Format::create(file, name);
  RFORMAT* request = nullptr;
  EXPECT_EQ(format->startLoad(&request), COMMAND_PENDING);
  EXPECT_EQ(WaitForConversation(request, nullptr), kStatusOk);
  request->Release();
  return format;
}

// Expects a format whose load has finished. The editor takes its own references, so the caller's
// FormatRef and FileRef keep theirs. It neither locks the format nor counts the editor on the
// file; tests that need this do it themselves.
void OpenEditor(FormatEditor* editor, formats::FormatFile* file, formats::Format* format,
                EditMode mode) {
  editor->fontSet = CreateFontSet(0, DefaultFontSetDescription(), false);
  SetUpEditor(editor, format, mode, false);
  editor->format = format;
  format->addRef();
  editor->formatFile = file;
  file->addRef();
  editor->origin = kOrigin;
}

// The blocks build on each other and must stay in this order: the first saves the native layout
// with a moved field, the second stores it again as "Short", and the later ones read "Short" back
// from the same database.
TEST(FormatSavingOnTheEngine, AMovedFieldIsSavedAndSavedAsAnotherFormatAndASecondEditorIsRefused) {
  ui_test::EnsureUiThread();
  formattest::WriteSampleForEngine();  // registers the engine
  const std::string base = formats_test::LoadCardDatabase();
  uitest::LibraryStrings strings;
  ScriptedBoxes boxes({kIdOk});
  RecordingFrame frame;
  FileRef file(formats::FormatFile::create());
  RFORMATFILE* conversation = nullptr;
  ASSERT_EQ(file->open(base.c_str(), nullptr, 0, false, nullptr, &conversation), COMMAND_PENDING);
  ASSERT_EQ(WaitForConversation(conversation, nullptr), kStatusOk);
  FormatRef card(LoadLayout(file.get(), u""));

  {
    FormatEditor editor;
    OpenEditor(&editor, file.get(), card.get(), EditMode::kEdit);
    ASSERT_EQ(LockFormatForEditing(card.get(), EditMode::kEdit), 1);
    EXPECT_NE(formats::Format::getLayoutFlags(card.get()) & formats::kLayoutEditLocked, 0);
    BeginFormatFileEditing(file.get(), true);

    // A second client on the same file asks for the same format.
    FileRef otherFile(formats::FormatFile::create());
    RFORMATFILE* otherConversation = nullptr;
    ASSERT_EQ(otherFile->open(base.c_str(), nullptr, 0, false, nullptr, &otherConversation),
              COMMAND_PENDING);
    ASSERT_EQ(WaitForConversation(otherConversation, nullptr), kStatusOk);
    otherConversation->Release();
    {
      // This file object has its own flags and editing count, which know nothing of the first
      // editor. The refusal therefore has to come from the engine.
      FormatRef again(LoadLayout(otherFile.get(), u""));
      EXPECT_EQ(LockFormatForEditing(again.get(), EditMode::kEdit), 0);
      ASSERT_EQ(boxes.boxes().size(), 1u);
      EXPECT_EQ(boxes.boxes()[0].text.rfind("This format is already being edited, by machine ", 0),
                0u)
          << boxes.boxes()[0].text;
      // Tells a real refusal from a request that failed: the latter names an error code in the
      // same sentence.
      EXPECT_EQ(boxes.boxes()[0].text.find("(error"), std::string::npos);
      boxes.take();
    }
    otherFile.reset();

    FEDField* notes = FindFieldByIdentifier(&editor, 3);
    ASSERT_NE(notes, nullptr);
    // Top and bottom move together, so the field keeps its height. The printed layout further down
    // has to show it at row 4.
    notes->position.top += 2;
    notes->position.bottom += 2;
    // Updated twice so that the save has to replace a preview that itself replaced an earlier one.
    UpdateFormat(&editor);
    UpdateFormat(&editor);
    formats::Format* preview = editor.savedFormat;
    // Drops what the two updates sent, so the three messages counted below all come from the save.
    frame.take();
    boxes.take();
    ASSERT_EQ(SaveFormat(&editor), 1);
    const std::vector<FrameMessage> heard = frame.take();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].first, preview) << "one from the last preview to the saved format";
    EXPECT_EQ(heard[0].second, editor.savedFormat);
    EXPECT_EQ(heard[1].first, card.get()) << "one from the edited format";
    EXPECT_EQ(heard[1].third, kOrigin);
    EXPECT_EQ(heard[2].message, kFormatFileReplacedMessage) << "the native format's new file";
    // Converted to the base class first, because the message carries a base pointer, and as a
    // plain address that may differ from the derived object's.
    EXPECT_EQ(heard[2].first, static_cast<::norvane::FormatFile*>(file.get()));
    EXPECT_EQ(formats::Format::getLayoutFlags(card.get()) & formats::kLayoutEditLocked, 0);
    // The test does not call EndFormatFileEditing after its BeginFormatFileEditing: a successful
    // save ends the editing itself, count and native mark included.
    EXPECT_EQ(file->editingCount(), 0);
    EXPECT_EQ(file->flags() & formats::kFormatFileNativeEdited, 0u);
  }

  // Starts at a value that is not success, so a call that leaves it untouched cannot pass for 0.
  int status = -1;
  const std::string printed = test::PrintedLayout(base, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(printed.find("item 2: F field 3 cells 0,4-60,5 \"notes: \""), std::string::npos)
      << printed;

  {
    // Loaded afresh, so this part works on the layout as it was saved and not on the format edited
    // above.
    FormatRef saved(LoadLayout(file.get(), u""));
    FormatEditor editor;
    OpenEditor(&editor, file.get(), saved.get(), EditMode::kEdit);
    BeginFormatFileEditing(file.get(), MayChangeFormatFile(&editor));
    InstallSaveAsPrompt(&ShortPrompt);
    g_saveAsPrompted = 0;
    EXPECT_EQ(SaveFormatByMode(&editor, true), 1);
    InstallSaveAsPrompt(nullptr);
    EXPECT_EQ(g_saveAsPrompted, 1);
    EXPECT_EQ(file->editingCount(), 0);
    EXPECT_EQ(file->flags() & formats::kFormatFileNativeEdited, 0u)
        << "the native mark goes although the name changed";
  }
  EXPECT_NE(FormatNames(conversation).find("[Short]"), std::string::npos)
      << FormatNames(conversation);
  char description[64] = {};
  EXPECT_EQ(file->fetchText(description, sizeof description, "Short"), kStatusOk);
  EXPECT_STREQ(description, "The short card");
  // A designer opened on it again shows its description; the native
  // format has none.
  for (const char16_t* name : {u"Short", u""}) {
    FormatRef layout(LoadLayout(file.get(), name));
    FormatEditor editor;
    OpenEditor(&editor, file.get(), layout.get(), EditMode::kEdit);
    // The native format has the empty name, whose first character is zero; that chooses the
    // expected value.
    EXPECT_EQ(editor.description, name[0] != 0 ? "The short card" : "");
    EXPECT_EQ(editor.hasDescription, name[0] != 0);
  }

  // The Save As dialog lists the names from the server and shows the
  // description of a name picked.
  {
    FormatEditor editor;
    editor.formatFile = file.get();
    file->addRef();
    editor.formatName = u"(untitled)";
    // The dialog gets the address of the editor, so it has to be destroyed before the editor goes
    // at the end of this block.
    const WindowHandle dialog =
        UiCreateDialog(kSaveAsDialog, 0, &SaveAsDialogProc, reinterpret_cast<LParam>(&editor));
    ASSERT_NE(dialog, 0u);
    const auto listed = [&](const char16_t* name) {
      // Starting at -1 searches the list from its first entry. The result is the index, or
      // negative while the name is missing.
      return SendDlgItemMessage(dialog, kSaveAsNameList, kLbFindStringExact,
                                static_cast<WParam>(-1), reinterpret_cast<LParam>(name));
    };
    // The names arrive from the server as messages, so the loop has to run until the entry
    // appears.
    EXPECT_TRUE(linktest::PumpUntil([&] { return listed(u"Short") >= 0; }));
    SendDlgItemMessage(dialog, kSaveAsNameList, kLbSetCurSel, static_cast<WParam>(listed(u"Short")),
                       0);
    // Setting the selection by message does not notify the dialog, so the notification is sent by
    // hand, with its code in the high word and the control's number in the low word.
    SendMessage(dialog, kMsgCommand, (static_cast<WParam>(kLbnSelChange) << 16) | kSaveAsNameList,
                0);
    EXPECT_TRUE(linktest::PumpUntil(
        [&] { return GetDlgItemText(dialog, kSaveAsDescriptionEdit) == u"The short card"; }));
    EXPECT_EQ(GetDlgItemText(dialog, kSaveAsNameEdit), u"Short");
    DestroyWindow(dialog);
  }

  // Released by hand because the references would otherwise last until the end of the function,
  // after the engine has been shut down.
  card.reset();
  file.reset();
  formattest::ReleaseAndEndEngine(conversation);
}

}  // namespace
}  // namespace norvane::designer
