/*
 * Writes and removes the client's class, ProgID and interface keys below one classes root, the
 * machine's when it is writable and otherwise the user's. Register stores the build text first; a
 * difference there, or force, clears old entries and marks the run as changed. The writes that
 * follow compare before storing and feed the same changed flag, which then decides whether the
 * type library, the desktop's file types and the ini move are done too. Unregister clears both
 * roots and, on a full removal, the build text, so that the next Register counts as new. For
 * optical media, the mount table tells where the program runs, and the start-up path reports
 * whether its registration is temporary.
 */
#include "Client/Program/Source/frame/registration/Registration.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "Client/Program/Source/frame/ProgramVersion.h"
#include "Client/Program/Source/frame/registration/DesktopIntegration.h"
#include "Client/Program/Source/frame/registration/IniSettingsMove.h"
#include "Client/Program/Source/frame/registration/RegistrationStore.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

using registry::Key;

// Every class identifier of the client ends so.
constexpr std::string_view kClassSuffix = "-66DD-1069-8FB7-AA0004004D05}";

// Completes the first eight hex digits to a braced identifier: "F06B7AE0" gives
// "{F06B7AE0-66DD-1069-8FB7-AA0004004D05}".
std::string ClassId(std::string_view head) {
  return "{" + std::string(head) + std::string(kClassSuffix);
}

const std::string kApplicationClass = ClassId("F06B7AE0");
const std::string kWorkspaceClass = ClassId("F06B7AF0");
const std::string kDatabaseClass = ClassId("F06B7A84");
const std::string kEngineClass = ClassId("F06B7AF7");
const std::string kApplicationsClass = ClassId("F06B7AFA");
const std::string kSharedPictureClass = ClassId("F06B7AF6");
const std::string kSharedPictureInterfaceClass = ClassId("F06B7AF5");
const std::string kIconHandlerClass = ClassId("F06B7AFC");
const std::string kFractalImageClass = ClassId("F06B7A94");
const std::string kTypeLibrary = ClassId("F06B7A85");
// Register creates these class keys without giving them a value. UnregisterClasses spells the same
// three heads out in its own list, so a head added here must be added there as well, or its key
// outlives the registration.
constexpr std::array<std::string_view, 3> kReservedClasses = {"F06B7AFD", "F06B7B00", "F06B7B01"};
constexpr const char* kDispatchProxyStub = "{00020424-0000-0000-C000-000000000046}";

struct InterfaceEntry {
  const char* name;
  const char* head;
};
// Both WriteTypeLibrary and UnregisterClasses walk this table, so an added entry is written and
// removed alike. An entry taken out is no longer removed either, and keys from an earlier
// registration would stay behind.
constexpr std::array<InterfaceEntry, 23> kInterfaces = {{
    {"Window", "F06B7A87"},
    {"Windows", "F06B7A88"},
    {"_Application", "F06B7AE1"},
    {"Connection", "F06B7B02"},
    {"Database", "F06B7AE8"},
    {"Databases", "F06B7AE9"},
    {"Field", "F06B7A8C"},
    {"Fields", "F06B7A8B"},
    {"Image", "F06B7AF3"},
    {"Images", "F06B7AF4"},
    {"OleObjectWrapper", "F06B7AF8"},
    {"Record", "F06B7A8A"},
    {"Records", "F06B7A89"},
    {"Scripting", "F06B7AED"},
    {"FieldDefinition", "F06B7AEB"},
    {"FieldDefinitions", "F06B7AEA"},
    {"ILongRunning", "F06B7AE2"},
    {"ICommandContext", "F06B7AE7"},
    {"IScript", "F06B7AE4"},
    {"INorvaneWaitForSTA", "F06B7AEC"},
    {"HistoryWindow", "F06B7AF2"},
    {"SharedPicture", "F06B7AF5"},
    {"Applications", "F06B7AFA"},
}};

// The component library and the engine, beside the client.
constexpr const char* kComponentLibraryFile = "libQorv32.so";
constexpr const char* kEngineProgramFile = "qorv3eng";
constexpr const char* kEngineServerKey = "LocalServer32";

// Texts of the string table, with their English text for a program without
// its resource library.
constexpr std::uint32_t kWorkspaceNameText = 6107;
constexpr std::uint32_t kDatabaseNameText = 6108;
constexpr std::uint32_t kFormatFileNameText = 6559;

// Compare-and-set reads at most this much of a value.
constexpr std::uint32_t kCompareLimit = 256;

constexpr const char* kIdKey = "Software\\Norvane\\Norvane 3.0\\ID";

// Falls back to the English text when the loader gives no characters. The length it returns bounds
// the conversion, so the buffer's terminator is not relied on.
std::string UiText(std::uint32_t id, const char* english) {
  char16_t text[256];
  const int length = LoadInstalledUiStringW(id, text, 256);
  if (length <= 0) return english;
  return Utf16ToUtf8(std::u16string_view(text, static_cast<std::size_t>(length)));
}

// Keeps a program path with spaces in one piece when the stored text is used as a command line.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A classes root: the machine's, or a user's "Software\Classes".
struct ClassesRoot {
  // The defaults describe the machine's root, with no path in front of the subkeys;
  // UserClassesRoot fills in both fields for the user's.
  Key key = registry::kClassesRoot;
  std::string base;

  std::string path(std::string_view sub) const { return SubkeyPath(base, sub); }
};

// The writes of one registration; changed_ gathers whether any wrote.
class Writer {
 public:
  Writer(RegistrationStore& store, ClassesRoot root) : store_(store), root_(std::move(root)) {}

  // Compare-and-set of a text value: written when the stored one is missing,
  // of another type, too long or different (case aside). Whether it wrote.
  bool setText(Key key, const std::string& path, std::string_view name, const std::string& text) {
    // The stored bytes are cut at the first NUL before comparing, because registry strings carry
    // their terminator and the text passed in does not. False means either that the value already
    // matched or that the write failed, so a failed write does not count as a change.
    std::uint32_t type = 0;
    std::string bytes;
    if (store_.readValue(key, path, name, kCompareLimit, &type, &bytes) == registry::kSuccess &&
        type == registry::kRegSz) {
      bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
      if (EqualsIgnoringAsciiCase(bytes, text)) return false;
    }
    std::string stored = text;
    stored.push_back('\0');
    return store_.writeValue(key, path, name, registry::kRegSz, stored) == registry::kSuccess;
  }

  // Compare-and-set below the classes root, adding to changed.
  void set(std::string_view path, const std::string& text) { setNamed(path, "", text); }
  void setNamed(std::string_view path, std::string_view name, const std::string& text) {
    if (setText(root_.key, root_.path(path), name, text)) changed_ = true;
  }

  // Creating a key does not touch changed_, and its result is dropped: only a value that was
  // really written marks the registration as changed.
  void create(std::string_view path) { (void)store_.createKey(root_.key, root_.path(path)); }

  bool changed() const { return changed_; }
  // Lets a new build or force run the full registration even when the values compared afterwards
  // turn out equal.
  void markChanged() { changed_ = true; }
  const ClassesRoot& root() const { return root_; }

 private:
  RegistrationStore& store_;
  ClassesRoot root_;
  bool changed_ = false;
};

// "/opt/norvane/client" gives "/opt/norvane", and a bare "client" gives ".". For "/client" the
// result is empty, which still works where callers append "/" and a file name.
std::string FolderOf(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

void WriteApplicationClasses(Writer& w, const RegistrationContext& context) {
  const std::string folder = FolderOf(context.program);
  const std::string clsidApplication = "CLSID\\" + kApplicationClass;
  w.set("Norvane.Application", "Norvane Application");
  w.set(clsidApplication, "Norvane Application");
  w.set("Norvane.Application.3", "Norvane Application");
  w.set("Norvane.Application\\CurVer", "Norvane.Application.3");
  w.set("Norvane.Application\\CLSID", kApplicationClass);
  w.set("Norvane.Application.3\\CLSID", kApplicationClass);
  // Compared like the rest, but a difference alone is no new registration.
  (void)w.setText(w.root().key, w.root().path(clsidApplication), "AppID", kApplicationClass);
  w.set(clsidApplication + "\\ProgID", "Norvane.Application.3");
  w.set(clsidApplication + "\\VersionIndependentProgID", "Norvane.Application");
  // The path is quoted but the switch is not. The trailing space belongs to the stored text and
  // takes part in the comparison, so dropping it would make existing registrations differ and be
  // written again.
  w.set(clsidApplication + "\\LocalServer32", Quoted(context.program) + " /Automation ");
  w.set("CLSID\\" + kEngineClass + "\\" + kEngineServerKey,
        Quoted(folder + "/" + kEngineProgramFile));
  w.set("CLSID\\" + kApplicationsClass, "Norvane.Applications");
  w.set("Norvane.Applications\\CLSID", kApplicationsClass);
  w.set("CLSID\\" + kSharedPictureClass, "Norvane.SharedPicture");
  w.set("Norvane.SharedPicture\\CLSID", kSharedPictureClass);
  w.set("CLSID\\" + kIconHandlerClass, "Norvane Icon Handler");
  const std::string library = folder + "/" + kComponentLibraryFile;
  // These four classes are served in-process by the one component library, so they get the same
  // path and threading model. The application and engine classes above name programs of their own
  // instead.
  for (const std::string& clsid :
       {kApplicationsClass, kSharedPictureClass, kSharedPictureInterfaceClass, kIconHandlerClass}) {
    const std::string server = "CLSID\\" + clsid + "\\InprocServer32";
    w.set(server, library);
    w.setNamed(server, "ThreadingModel", "Both");
  }
}

// A document class: its ProgID, the versioned one and the class's own key.
void WriteDocumentClass(Writer& w, const std::string& progId, const std::string& clsid,
                        const std::string& name) {
  // The plain ProgID points to the versioned one through CurVer, and both point to the class. With
  // progId "Norvane.Database" the versioned name is "Norvane.Database.3".
  const std::string versioned = progId + ".3";
  w.set(progId, name);
  w.set("CLSID\\" + clsid, name);
  w.set(versioned, name);
  w.set(progId + "\\CurVer", versioned);
  w.set(progId + "\\CLSID", clsid);
  w.set(versioned + "\\CLSID", clsid);
}

void WriteDocumentClasses(Writer& w) {
  WriteDocumentClass(w, "Norvane.Workspace", kWorkspaceClass,
                     UiText(kWorkspaceNameText, "Norvane workspace"));
  // Format files get a display name only, with no class and no versioned ProgID, so
  // WriteDocumentClass is not used for them.
  w.set("Norvane.FormatFile", UiText(kFormatFileNameText, "Norvane format file"));
  WriteDocumentClass(w, "Norvane.Database", kDatabaseClass,
                     UiText(kDatabaseNameText, "Norvane database"));
}

void WriteTypeLibrary(Writer& w, const RegistrationContext& context) {
  const std::string folder = FolderOf(context.program);
  const std::string library = "TypeLib\\" + kTypeLibrary;
  w.set(library + "\\3.0", "Norvane");
  w.set(library + "\\3.0\\0\\win32", folder + "/" + kComponentLibraryFile);
  w.set(library + "\\Flags", "0");
  w.set(library + "\\HELPDIR", folder);
  // Each interface names the dispatch proxy as its marshaller and refers back to the type library
  // by identifier and version. The "3.0" here must stay equal to the version key written above, or
  // the lookup from interface to library fails.
  for (const InterfaceEntry& entry : kInterfaces) {
    const std::string key = "Interface\\" + ClassId(entry.head);
    w.set(key, entry.name);
    w.set(key + "\\ProxyStubClsid", kDispatchProxyStub);
    w.set(key + "\\ProxyStubClsid32", kDispatchProxyStub);
    w.set(key + "\\TypeLib", kTypeLibrary);
    w.setNamed(key + "\\TypeLib", "Version", "3.0");
  }
}

ClassesRoot UserClassesRoot() { return ClassesRoot{registry::kCurrentUser, kUserClassesPath}; }

// Tries the plain delete first, which is enough for a key without subkeys. If that fails, it lists
// the subkeys, removes them recursively and tries the key again. When the listing fails too, as
// for a missing key, the result of the first delete is returned.
int DeleteTreeAt(RegistrationStore& store, Key root, const std::string& path, int depth) {
  const registry::Result first = store.deleteKey(root, path);
  if (first == registry::kSuccess) return 0;
  std::vector<std::string> names;
  if (store.subkeys(root, path, &names) != registry::kSuccess) return first;
  // The key has subkeys: each goes first, one level deeper.
  if (!names.empty() && depth + 1 >= kMaxDeletedKeyDepth) return kStatusKeyTreeTooDeep;
  // The names were collected before anything is deleted, so the deletions cannot disturb the
  // listing. Only the depth limit stops the walk; another failure below shows up when the key
  // itself is deleted afterwards. The start key has depth 0, so a key at depth 19 that still has
  // subkeys gives up, and what was deleted before that stays deleted.
  for (const std::string& name : names) {
    const int status = DeleteTreeAt(store, root, SubkeyPath(path, name), depth + 1);
    if (status == kStatusKeyTreeTooDeep) return status;
  }
  return store.deleteKey(root, path);
}

void DeleteUnder(RegistrationStore& store, const ClassesRoot& root, std::string_view name) {
  (void)DeleteKeyTree(store, root.key, root.base, name);
}

// The engine registers its own server: of its class only what the client
// wrote goes, and the key when nothing else is left in it.
void DeleteEngineEntry(RegistrationStore& store, const ClassesRoot& root) {
  // The server key must go first, since otherwise it would itself count as a remaining subkey. The
  // class key is then deleted only when it has no subkeys and its default value cannot be read.
  const std::string engine = root.path("CLSID\\" + kEngineClass);
  (void)DeleteKeyTree(store, root.key, engine, kEngineServerKey);
  std::vector<std::string> names;
  std::uint32_t type = 0;
  std::string bytes;
  if (store.subkeys(root.key, engine, &names) == registry::kSuccess && names.empty() &&
      store.readValue(root.key, engine, "", kCompareLimit, &type, &bytes) != registry::kSuccess) {
    (void)store.deleteKey(root.key, engine);
  }
}

// Works in two stages. The first removes classes, extensions and session names and runs in both
// modes; the second, skipped with keepApplication, removes the ProgIDs, interfaces and type
// library. Results are ignored because many names may be absent in a given root. Register uses the
// short form before it writes the current entries again.
void UnregisterClasses(RegistrationStore& store, const ClassesRoot& root, bool keepApplication) {
  const std::string clsid = root.path("CLSID");
  for (const std::string& head :
       {ClassId("F06B7AC0"), kApplicationClass, ClassId("F06B7A91"), kSharedPictureClass,
        kSharedPictureInterfaceClass, kApplicationsClass, kIconHandlerClass, ClassId("F06B7AFD"),
        ClassId("F06B7B00"), ClassId("F06B7B01"), ClassId("F06B7A95"), kFractalImageClass}) {
    (void)DeleteKeyTree(store, root.key, clsid, head);
  }
  DeleteEngineEntry(store, root);
  // Only the shell subkey of the format file type goes at this stage, so that its name survives
  // with keepApplication; the second list removes the whole key.
  for (const char* name :
       {"Norvane.FormatFile\\shell", ".qvw", ".fil", ".fmt", ".qvn", "NorvaneNet.Session.1.2",
        "NorvaneNet.Session.3.0", "NorvaneNet.Session", "NorvaneNet"}) {
    DeleteUnder(store, root, name);
  }
  if (keepApplication) return;
  for (const char* name : {"QorvDB",
                           "Norvane.Application",
                           "Norvane.Application.3",
                           "Norvane.Workspace",
                           "Norvane.Workspace.3",
                           "Norvane.FormatFile",
                           "Norvane.Database",
                           "Norvane.Database.3",
                           "norvane\\URL Protocol",
                           "norvane\\shell",
                           ".qvl",
                           "NorvaneLink",
                           ".qvs",
                           ".qvjs",
                           ".qvvs",
                           ".qdl",
                           "Norvane.VBScript",
                           "Norvane.JScript",
                           "Norvane.UDL",
                           "CLSID\\{F06B7AF1-66DD-1069-8FB7-AA0004004D05}",
                           "Norvane.Options",
                           "Norvane.SharedPicture",
                           "Norvane.Applications",
                           ".clx",
                           ".tlx",
                           "Norvane.SpellingWordList",
                           "Norvane.SpellingDictionary",
                           "Norvane"}) {
    DeleteUnder(store, root, name);
  }
  for (const InterfaceEntry& entry : kInterfaces) {
    DeleteUnder(store, root, "Interface\\" + ClassId(entry.head));
  }
  DeleteUnder(store, root, "TypeLib\\" + kTypeLibrary);
}

// A type counts as registered only when the default value of ".qvw" holds text. A stored value
// that is just a terminator has one byte but still counts as empty.
bool WorkspaceTypeRegistered(RegistrationStore& store) {
  std::uint32_t type = 0;
  std::string bytes;
  if (store.readValue(registry::kClassesRoot, ".qvw", "", kCompareLimit, &type, &bytes) !=
      registry::kSuccess) {
    return false;
  }
  return !bytes.empty() && bytes[0] != '\0';
}

// "\040" and the like of /proc/mounts' fields.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The mount table writes a blank as "\040", which gives 0*64 + 4*8 + 0 = 32. Limiting the
    // first digit to 3 keeps octal values within one byte, and a backslash with fewer than three
    // characters after it is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// A plain prefix is not enough: "/media/cd" holds "/media/cd/client" but not
// "/media/cdrom/client", so the prefix must end the path or be followed by a slash. The root is
// handled apart, since its own slash is already part of the prefix.
bool UnderMountPoint(std::string_view path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  return path.size() >= mountPoint.size() && path.substr(0, mountPoint.size()) == mountPoint &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

int DeleteKeyTree(RegistrationStore& store, Key root, std::string_view parent,
                  std::string_view name) {
  return DeleteTreeAt(store, root, SubkeyPath(parent, name), 0);
}

// The order matters here: the build text is compared, old entries are cleared, and only then are
// the current ones written. Clearing later would remove the new extension and class keys.
bool Register(RegistrationContext& context, bool force) {
  RegistrationStore& store = *context.store;
  // From optical media the ".qvw" type is neither created nor set here, and the ini settings stay
  // where they are. Force overrides this and registers as if installed.
  const bool portable = !force && context.onOpticalMedia;

  Writer build(store, ClassesRoot{});
  // setText stands before force so that it runs in either case; the other way round, a forced
  // registration would skip storing the build text.
  bool changed =
      build.setText(registry::kCurrentUser, kRegistrationBuildKey, "", context.buildText) || force;

  ClassesRoot root;
  // A writable machine root takes the registration, and the user's copy is fully removed so that
  // the two cannot differ. This happens on each call, even for an unchanged build. Otherwise
  // everything below goes to the user's root, whose base key is created first.
  if (store.classesRootWritable()) {
    UnregisterClasses(store, UserClassesRoot(), false);
  } else {
    root = UserClassesRoot();
    (void)store.createKey(root.key, root.base);
  }
  if (changed) UnregisterClasses(store, root, true);

  Writer w(store, root);
  // Hands the result for the build text over to the second writer, whose flag decides about the
  // block below and the return value.
  if (changed) w.markChanged();
  for (const char* name : {"CLSID", "Norvane"}) w.create(name);
  for (const std::string& clsid : {kWorkspaceClass, kDatabaseClass, kSharedPictureClass,
                                   kSharedPictureInterfaceClass, kIconHandlerClass}) {
    w.create("CLSID\\" + clsid);
  }
  for (std::string_view reserved : kReservedClasses) w.create("CLSID\\" + ClassId(reserved));
  w.create("CLSID\\" + kApplicationsClass);
  for (const char* name :
       {"Norvane.Workspace", "Norvane.Workspace.3", "Norvane.Database", "Norvane.Database.3"}) {
    w.create(name);
  }
  w.create("CLSID\\" + kApplicationClass);
  for (const char* name : {"Norvane.Application.3", "Norvane.Application"}) w.create(name);
  if (!portable) w.create(".qvw");
  w.create(".fil");
  w.create(".fmt");
  w.create("CLSID\\" + kFractalImageClass);

  if (!portable) w.set(".qvw", "Norvane.Workspace");
  w.set(".fil", "Norvane.Database");
  w.set(".fmt", "Norvane.FormatFile");
  (void)DeleteKeyTree(store, registry::kLocalMachine, "", kIdKey);

  WriteApplicationClasses(w, context);
  WriteDocumentClasses(w);
  // For a known build this is reached without a change unless one of the values above was missing
  // or altered. One repaired ProgID is therefore enough to check the type library and refresh the
  // desktop's types as well.
  if (w.changed()) {
    // A change anywhere above rewrites everything below.
    w.set("CLSID\\" + kFractalImageClass, "Norvane fractal decoder");
    WriteTypeLibrary(w, context);
    if (context.desktop != nullptr) context.desktop->registerTypes(context.program, !portable);
    if (!portable) {
      for (const char* name :
           {"CLSID\\{F06B7AF1-66DD-1069-8FB7-AA0004004D05}", "Norvane.Options"}) {
        DeleteUnder(store, root, name);
      }
      // Runs only after a change and not from optical media, so an ordinary start leaves the ini
      // file alone. The function may be empty, as it is in a default context.
      if (context.moveIniSettings) context.moveIniSettings();
    }
  }
  return w.changed();
}

void Unregister(RegistrationContext& context, bool keepApplication) {
  // Both roots are cleared because an earlier registration may have used either, depending on
  // whether the machine's was writable at that time.
  UnregisterClasses(*context.store, ClassesRoot{}, keepApplication);
  UnregisterClasses(*context.store, UserClassesRoot(), keepApplication);
  if (!keepApplication) {
    // The next start registers again from the start.
    (void)context.store->deleteValue(registry::kCurrentUser, kRegistrationBuildKey, "");
    if (context.desktop != nullptr) context.desktop->unregisterTypes();
  }
}

void RegisterAtStart(RegistrationContext& context, bool* temporary) {
  *temporary = false;
  // Leaves *temporary false, so a registration that was already there is not reported as one to
  // undo at exit. Past this point, a run from optical media reports true whatever Register
  // returns.
  if (context.onOpticalMedia && WorkspaceTypeRegistered(*context.store)) return;
  (void)Register(context, false);
  *temporary = context.onOpticalMedia;
}

// Removes everything without a check of its own; the caller has to look at the flag from
// RegisterAtStart first.
void UnregisterAtExit(RegistrationContext& context) { Unregister(context, false); }

bool IsOnOpticalMedia(std::string_view path, std::string_view mounts) {
  // The longest mount point that holds the path is the file system it is on.
  std::size_t best = 0;
  bool optical = false;
  std::istringstream lines{std::string(mounts)};
  std::string line;
  while (std::getline(lines, line)) {
    // Splitting at blanks works because blanks inside a mount point are escaped; the field is
    // decoded only afterwards. Lines with fewer than three fields are skipped.
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    const std::string point = UnescapeMountField(mountPoint);
    if (point.empty() || point[0] != '/' || !UnderMountPoint(path, point)) continue;
    // With "/" on a disk and "/media/cd" as iso9660, the path "/media/cd/client" matches both, and
    // length 9 beats 1, so the answer is true. Equal lengths let the later line win, because a
    // later mount on the same point covers the earlier one.
    if (point.size() >= best) {
      best = point.size();
      optical = type == "iso9660" || type == "udf";
    }
  }
  return optical;
}

// Without a readable mount table the program counts as installed on a normal disk. The path is
// compared as text, so symbolic links in it are not followed.
bool IsOnCdRom(const std::string& path) {
  std::ifstream file("/proc/mounts");
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  return IsOnOpticalMedia(path, text.str());
}

// This text decides whether Register sees a new build, so it must stay the same for an unchanged
// file. The time is therefore formatted in UTC, where a change of time zone has no effect. If the
// file's status or time cannot be read, the version alone is returned.
std::string ProgramBuildText(const std::string& program) {
  struct stat status {};
  std::string text = NORVANE_VERSION_TEXT;
  if (::stat(program.c_str(), &status) != 0) return text;
  std::tm parts{};
  const std::time_t when = status.st_mtime;
  if (::gmtime_r(&when, &parts) == nullptr) return text;
  char stamp[40];
  std::strftime(stamp, sizeof stamp, " %Y-%m-%d %H:%M:%S", &parts);
  return text + stamp;
}

RegistrationContext& ProcessRegistration() {
  // Built once, at the first call, and shared by later callers through the reference. The program
  // path has to be set before the build text and the media check, which are both derived from it.
  static RegistrationContext context = [] {
    RegistrationContext made;
    made.store = &SystemRegistrationStore();
    made.desktop = &SystemDesktopIntegration();
    made.program = GetModulePath();
    made.buildText = ProgramBuildText(made.program);
    made.onOpticalMedia = IsOnCdRom(made.program);
    made.moveIniSettings = [] { MoveIniSettings(); };
    return made;
  }();
  return context;
}

}  // namespace norvane
