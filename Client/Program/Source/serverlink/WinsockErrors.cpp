/*
 * Turns a socket error number into the sentence shown to the user and the help context that goes
 * with it. The table gives each listed code a short name, a string id and a help context, and its
 * last row takes the rest. The text comes from the installed UI strings, or from the system when
 * that string does not load, and then gets the name and number as a suffix.
 * InstallServerLinkErrorTexts() hands this lookup to the automation error code through hookText.
 */
#include "Client/Program/Source/serverlink/WinsockErrors.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/net/SocketErrors.h"

namespace norvane {
namespace {

constexpr std::uint32_t kHelpSocket = 0x6D80;

// A code of -1 marks the catch-all row, which must stay last because the search stops there.
struct WinsockRow {
  int code;
  const char* shortName;
  std::uint32_t stringId;
  std::uint32_t helpContext;
};

// Searched in order; the last row serves every code not listed.
constexpr WinsockRow kRows[] = {
    {10004, "EINTR: ", 30801, kHelpSocket},
    {10009, "EBADF: ", 30802, kHelpSocket},
    {10013, "EACCES: ", 30803, kHelpSocket},
    {10014, "EFAULT: ", 30804, kHelpSocket},
    {10022, "EINVAL: ", 30805, kHelpSocket},
    {10024, "EMFILE: ", 30806, kHelpSocket},
    {10035, "EWOULDBLOCK: ", 30807, kHelpSocket},
    {10036, "EINPROGRESS: ", 30808, kHelpSocket},
    {10037, "EALREADY: ", 30809, kHelpSocket},
    {10038, "ENOTSOCK: ", 30810, kHelpSocket},
    {10039, "EDESTADDRREQ: ", 30811, kHelpSocket},
    {10040, "EMSGSIZE: ", 30812, kHelpSocket},
    {10041, "EPROTOTYPE: ", 30813, kHelpSocket},
    {10042, "ENOPROTOOPT: ", 30814, kHelpSocket},
    {10043, "EPROTONOSUPPORT: ", 30815, kHelpSocket},
    {10044, "ESOCKTNOSUPPORT: ", 30816, kHelpSocket},
    {10045, "EOPNOTSUPP: ", 30817, kHelpSocket},
    {10046, "EPFNOSUPPORT: ", 30818, kHelpSocket},
    {10047, "EAFNOSUPPORT: ", 30819, kHelpSocket},
    {10048, "EADDRINUSE: ", 30820, kHelpSocket},
    {10049, "EADDRNOTAVAIL: ", 30821, kHelpSocket},
    {10050, "ENETDOWN: ", 30822, kHelpSocket},
    {10051, "ENETUNREACH: ", 30823, kHelpSocket},
    {10052, "ENETRESET: ", 30824, kHelpSocket},
    {10053, "ECONNABORTED: ", 30825, 0x6D83},
    {10054, "ECONNRESET: ", 30826, kHelpSocket},
    {10055, "ENOBUFS: ", 30827, kHelpSocket},
    {10056, "EISCONN: ", 30828, kHelpSocket},
    {10057, "ENOTCONN: ", 30829, kHelpSocket},
    {10058, "ESHUTDOWN: ", 30830, kHelpSocket},
    {10059, "ETOOMANYREFS: ", 30831, kHelpSocket},
    {10060, "ETIMEDOUT: ", 30832, kHelpSocket},
    {10061, "ECONNREFUSED: ", 30833, 0x6D81},
    {10062, "ELOOP: ", 30834, kHelpSocket},
    {10063, "ENAMETOOLONG: ", 30835, kHelpSocket},
    {10064, "EHOSTDOWN: ", 30836, kHelpSocket},
    {10065, "EHOSTUNREACH: ", 30837, kHelpSocket},
    {10066, "ENOTEMPTY: ", 30838, kHelpSocket},
    {10067, "EPROCLIM: ", 30839, kHelpSocket},
    {10068, "EUSERS: ", 30840, kHelpSocket},
    {10069, "EDQUOT: ", 30841, kHelpSocket},
    {10070, "ESTALE: ", 30842, kHelpSocket},
    {10091, "SYSNOTREADY: ", 30843, kHelpSocket},
    {10092, "VERNOTSUPPORTED: ", 30844, kHelpSocket},
    {10093, "NOTINITIALISED: ", 30845, kHelpSocket},
    {10071, "EREMOTE: ", 30846, kHelpSocket},
    {11001, "HOST_NOT_FOUND: ", 30847, kHelpSocket},
    {11002, "TRY_AGAIN: ", 30848, kHelpSocket},
    {11003, "NO_RECOVERY: ", 30849, kHelpSocket},
    {11004, "NO_DATA: ", 30850, 0x6D82},
    {-1, "", 30800, 0},
};

// 10061 finds its own row, while an unlisted 12345 runs on to the -1 row and gets string 30800, no
// short name and help context 0.
const WinsockRow& rowOf(int error) {
  for (const WinsockRow& row : kRows) {
    if (row.code == error || row.code == -1) {
      return row;
    }
  }
  // The loop has already returned at the -1 row; this gives the function a result on every path.
  return kRows[sizeof(kRows) / sizeof(kRows[0]) - 1];
}

BSTR hookText(int error, std::uint32_t* helpContext) {
  return WinsockErrorText(error, helpContext);
}

}  // namespace

BSTR WinsockErrorText(int error, std::uint32_t* helpContext) {
  const WinsockRow& row = rowOf(error);
  // The message is limited to 246 bytes, which leaves 74 for the suffix. The longest listed one,
  // for EPROTONOSUPPORT, takes 26.
  char text[320] = {};
  if (LoadInstalledUiString(row.stringId, text, 246) <= 0) {
    std::snprintf(text, 246, "%s", net::SocketErrorSystemText(error));
  }
  std::size_t length = std::strlen(text);
  // Trailing line ends, blanks and full stops go, so that the suffix joins the sentence and brings
  // the only closing stop. "Refused.\r\n" with 10061 becomes "Refused (ECONNREFUSED: 10061)."
  while (length > 0 && std::strchr("\r\n\t .", text[length - 1]) != nullptr) {
    text[--length] = '\0';
  }
  std::snprintf(text + length, sizeof(text) - length, " (%s%d).", row.shortName, error);
  // Callers that want only the text may pass null.
  if (helpContext != nullptr) {
    *helpContext = row.helpContext;
  }
  const std::u16string wide = AnsiToUtf16Text(text);
  // The result is a newly allocated BSTR, which the receiver has to free with SysFreeString.
  return SysAllocString(wide.c_str());
}

void InstallServerLinkErrorTexts() {
  static std::once_flag once;
  // Repeated or simultaneous calls install the hook a single time.
  std::call_once(once, [] { InstallWinsockErrorText(&hookText); });
}

}  // namespace norvane
