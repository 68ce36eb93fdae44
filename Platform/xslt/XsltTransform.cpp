/*
 * Loads XSLT stylesheets through libxslt and applies them to documents from a file or from memory.
 * Each load or transform opens a CallScope, which points a thread-local access record at its own
 * rules; the process-wide security callbacks consult that record and mark refusals in it. The
 * callers read the mark afterwards, so a refusal is reported as kXsltRefused even where the
 * library reports only a failure. Both transform entry points parse and free the document
 * themselves and share Impl::transform for the rest.
 */
#include "Platform/xslt/XsltTransform.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <climits>
#include <cstdarg>
#include <mutex>

namespace norvane::xslt {
namespace {

// Documents: whitespace kept, no DTD, no entity substitution, no network;
// CDATA sections read as text, as the XSLT data model has it.
constexpr int kDocumentOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// What the calling thread's load or transform may read, and whether
// anything was refused meanwhile. The security preferences are
// process-wide; they ask this.
struct AccessScope {
  bool mayReadFiles = false;
  // Compared byte for byte with the path the library asks for, so another spelling of the same
  // file counts as another file.
  std::string stylesheetPath;
  bool refused = false;
};
// Null outside a CallScope; a file read checked then is refused, with no record to mark.
thread_local AccessScope* tAccess = nullptr;

// Returns 0, which libxslt takes as "forbidden". Stopping the context makes Impl::transform see a
// state other than XSLT_STATE_OK. The context can be null, as when an import is checked during
// load; then only the flag tells of the refusal.
int Refuse(xsltTransformContextPtr context) {
  if (tAccess != nullptr) tAccess->refused = true;
  if (context != nullptr) context->state = XSLT_STATE_STOPPED;
  return 0;
}

int RefuseAccess(xsltSecurityPrefsPtr, xsltTransformContextPtr context, const char*) {
  return Refuse(context);
}

// With mayReadFiles false and the stylesheet at /a/s.xsl, a request for /a/s.xsl gives 1 and one
// for /a/o.xml is refused. A null path passes only when mayReadFiles is set.
int CheckFileRead(xsltSecurityPrefsPtr, xsltTransformContextPtr context, const char* path) {
  if (tAccess != nullptr &&
      (tAccess->mayReadFiles || (path != nullptr && tAccess->stylesheetPath == path))) {
    return 1;
  }
  return Refuse(context);
}

void Quiet(void*, const char*, ...) {}

// Written once inside the call_once below and only read afterwards. It stays null if the
// allocation failed, and each transform then ends in kXsltFailed instead of running without the
// checks.
xsltSecurityPrefsPtr gPrefs = nullptr;

// Once per process: the EXSLT extensions, the security preferences (also
// the default ones, which xsl:import and xsl:include are checked against)
// and an entity loader that never reaches the network.
void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    exsltRegisterAll();
    gPrefs = xsltNewSecurityPrefs();
    if (gPrefs != nullptr) {
      (void)xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_READ_FILE, CheckFileRead);
      (void)xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_WRITE_FILE, RefuseAccess);
      (void)xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_CREATE_DIRECTORY, RefuseAccess);
      (void)xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_READ_NETWORK, RefuseAccess);
      (void)xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_WRITE_NETWORK, RefuseAccess);
      xsltSetDefaultSecurityPrefs(gPrefs);
    }
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
  });
}

// The access rules and silenced error reports for one call.
class CallScope {
 public:
  // The library is set up first, so the callbacks are in place before the caller parses anything.
  // The previous record is kept, so that a nested scope hands the thread back to the outer one.
  CallScope(bool mayReadFiles, const std::string& stylesheetPath) {
    InitialiseLibrary();
    access_.mayReadFiles = mayReadFiles;
    access_.stylesheetPath = stylesheetPath;
    outer_ = tAccess;
    tAccess = &access_;
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xsltSetGenericErrorFunc(nullptr, Quiet);
  }
  ~CallScope() {
    tAccess = outer_;
    // A null function puts each library's default reporter back.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xsltSetGenericErrorFunc(nullptr, nullptr);
  }
  // tAccess holds the address of access_, so a copy would leave the callbacks marking the wrong
  // record.
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  bool refused() const { return access_.refused; }

 private:
  AccessScope access_;
  AccessScope* outer_ = nullptr;
};

}  // namespace

bool IsUrl(const std::string& name) {
  std::size_t i = 0;
  while (i < name.size() &&
         ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') ||
          (i > 0 && ((name[i] >= '0' && name[i] <= '9') || name[i] == '+' || name[i] == '-' ||
                     name[i] == '.')))) {
    ++i;
  }
  return i >= 2 && i < name.size() && name[i] == ':';
}

struct Stylesheet::Impl {
  // Frees the parsed document too, which the stylesheet owns once load has succeeded.
  ~Impl() {
    if (style != nullptr) xsltFreeStylesheet(style);
  }
  int transform(xmlDocPtr document, const CallScope& scope, std::string* result);

  xsltStylesheetPtr style = nullptr;
  // Kept from load, so that each later transform runs under the same rule.
  bool mayReadFiles = false;
  std::string path;
};

Stylesheet::Stylesheet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
Stylesheet::~Stylesheet() = default;

int Stylesheet::load(const std::string& path, bool mayReadFiles, std::unique_ptr<Stylesheet>* out) {
  out->reset();
  if (IsUrl(path)) return kXsltRefused;
  CallScope scope(mayReadFiles, path);
  auto impl = std::make_unique<Impl>();
  impl->mayReadFiles = mayReadFiles;
  impl->path = path;
  // The file itself is parsed here, so that its name needs no URL form;
  // what it imports or includes passes the read check.
  xmlDocPtr document = xmlReadFile(path.c_str(), nullptr, kDocumentOptions);
  if (document == nullptr) return scope.refused() ? kXsltRefused : kXsltFailed;
  // On success the stylesheet takes over the document; on null it still belongs to this function,
  // which frees it.
  impl->style = xsltParseStylesheetDoc(document);
  if (impl->style == nullptr) {
    xmlFreeDoc(document);
    return scope.refused() ? kXsltRefused : kXsltFailed;
  }
  // Asked before the error count, so that a refused import or include is not reported as a plain
  // failure.
  if (scope.refused()) return kXsltRefused;
  if (impl->style->errors != 0) return kXsltFailed;
  out->reset(new Stylesheet(std::move(impl)));
  return kXsltOk;
}

int Stylesheet::transformFile(const std::string& path, std::string* result) {
  result->clear();
  CallScope scope(impl_->mayReadFiles, impl_->path);
  xmlDocPtr document = xmlReadFile(path.c_str(), nullptr, kDocumentOptions);
  if (document == nullptr) return kXsltFailed;
  const int status = impl_->transform(document, scope, result);
  xmlFreeDoc(document);
  return status;
}

int Stylesheet::transformBytes(const char* bytes, std::size_t length, std::string* result) {
  result->clear();
  // xmlReadMemory takes an int length; 2147483648 bytes would not fit and are turned away before
  // the parse.
  if (length > static_cast<std::size_t>(INT_MAX)) return kXsltOutOfMemory;
  CallScope scope(impl_->mayReadFiles, impl_->path);
  xmlDocPtr document =
      xmlReadMemory(bytes, static_cast<int>(length), nullptr, nullptr, kDocumentOptions);
  if (document == nullptr) return kXsltFailed;
  const int status = impl_->transform(document, scope, result);
  xmlFreeDoc(document);
  return status;
}

int Stylesheet::Impl::transform(xmlDocPtr document, const CallScope& scope, std::string* result) {
  xsltTransformContextPtr context = xsltNewTransformContext(style, document);
  if (context == nullptr) return kXsltOutOfMemory;
  if (gPrefs == nullptr || xsltSetCtxtSecurityPrefs(gPrefs, context) != 0) {
    xsltFreeTransformContext(context);
    return kXsltFailed;
  }
  (void)xsltSetCtxtParseOptions(context, kDocumentOptions);
  xmlDocPtr output = xsltApplyStylesheetUser(style, document, nullptr, nullptr, nullptr, context);
  // The state lives in the context, so it is read before the context is freed.
  const bool failed = context->state != XSLT_STATE_OK;
  xsltFreeTransformContext(context);
  // A stopped transform can still hand back a partial tree, which is freed and never serialised.
  if (scope.refused() || failed || output == nullptr) {
    if (output != nullptr) xmlFreeDoc(output);
    return scope.refused() ? kXsltRefused : kXsltFailed;
  }
  // No encoder: the serialisation stays UTF-8 whatever xsl:output names.
  xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
  if (buffer == nullptr) {
    xmlFreeDoc(output);
    return kXsltOutOfMemory;
  }
  const int saved = xsltSaveResultTo(buffer, output, style);
  xmlFreeDoc(output);
  // Zero is a success as well: an empty output tree leaves *result empty with kXsltOk.
  if (saved >= 0) {
    // The content belongs to the buffer, so it is copied before the close.
    const xmlChar* content = xmlOutputBufferGetContent(buffer);
    if (content != nullptr) {
      result->assign(reinterpret_cast<const char*>(content), xmlOutputBufferGetSize(buffer));
    }
  }
  (void)xmlOutputBufferClose(buffer);
  return saved >= 0 ? kXsltOk : kXsltFailed;
}

}  // namespace norvane::xslt
