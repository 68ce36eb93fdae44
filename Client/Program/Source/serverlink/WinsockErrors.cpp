#include "Client/Program/Source/serverlink/WinsockErrors.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Client/Program/Source/services/AnsiText.h"
#include "Client/Program/Source/services/AutomationErrors.h"
#include "Client/Program/Source/services/UiStringLoaders.h"

namespace norvane {
namespace {

constexpr std::uint32_t kHelpSocket = 0x6D80;

struct WinsockRow {
    int code;
    const char* shortName;
    std::uint32_t stringId;
    std::uint32_t helpContext;
    int systemErrno;     // the system's error of the same meaning, or 0
    int lookupError;     // else the name lookup's error, or 0
};

// Searched in order; the last row serves every code not listed.
constexpr WinsockRow kRows[] = {
    {10004, "EINTR: ", 30801, kHelpSocket, EINTR, 0},
    {10009, "EBADF: ", 30802, kHelpSocket, EBADF, 0},
    {10013, "EACCES: ", 30803, kHelpSocket, EACCES, 0},
    {10014, "EFAULT: ", 30804, kHelpSocket, EFAULT, 0},
    {10022, "EINVAL: ", 30805, kHelpSocket, EINVAL, 0},
    {10024, "EMFILE: ", 30806, kHelpSocket, EMFILE, 0},
    {10035, "EWOULDBLOCK: ", 30807, kHelpSocket, EWOULDBLOCK, 0},
    {10036, "EINPROGRESS: ", 30808, kHelpSocket, EINPROGRESS, 0},
    {10037, "EALREADY: ", 30809, kHelpSocket, EALREADY, 0},
    {10038, "ENOTSOCK: ", 30810, kHelpSocket, ENOTSOCK, 0},
    {10039, "EDESTADDRREQ: ", 30811, kHelpSocket, EDESTADDRREQ, 0},
    {10040, "EMSGSIZE: ", 30812, kHelpSocket, EMSGSIZE, 0},
    {10041, "EPROTOTYPE: ", 30813, kHelpSocket, EPROTOTYPE, 0},
    {10042, "ENOPROTOOPT: ", 30814, kHelpSocket, ENOPROTOOPT, 0},
    {10043, "EPROTONOSUPPORT: ", 30815, kHelpSocket, EPROTONOSUPPORT, 0},
    {10044, "ESOCKTNOSUPPORT: ", 30816, kHelpSocket, ESOCKTNOSUPPORT, 0},
    {10045, "EOPNOTSUPP: ", 30817, kHelpSocket, EOPNOTSUPP, 0},
    {10046, "EPFNOSUPPORT: ", 30818, kHelpSocket, EPFNOSUPPORT, 0},
    {10047, "EAFNOSUPPORT: ", 30819, kHelpSocket, EAFNOSUPPORT, 0},
    {10048, "EADDRINUSE: ", 30820, kHelpSocket, EADDRINUSE, 0},
    {10049, "EADDRNOTAVAIL: ", 30821, kHelpSocket, EADDRNOTAVAIL, 0},
    {10050, "ENETDOWN: ", 30822, kHelpSocket, ENETDOWN, 0},
    {10051, "ENETUNREACH: ", 30823, kHelpSocket, ENETUNREACH, 0},
    {10052, "ENETRESET: ", 30824, kHelpSocket, ENETRESET, 0},
    {10053, "ECONNABORTED: ", 30825, 0x6D83, ECONNABORTED, 0},
    {10054, "ECONNRESET: ", 30826, kHelpSocket, ECONNRESET, 0},
    {10055, "ENOBUFS: ", 30827, kHelpSocket, ENOBUFS, 0},
    {10056, "EISCONN: ", 30828, kHelpSocket, EISCONN, 0},
    {10057, "ENOTCONN: ", 30829, kHelpSocket, ENOTCONN, 0},
    {10058, "ESHUTDOWN: ", 30830, kHelpSocket, ESHUTDOWN, 0},
    {10059, "ETOOMANYREFS: ", 30831, kHelpSocket, ETOOMANYREFS, 0},
    {10060, "ETIMEDOUT: ", 30832, kHelpSocket, ETIMEDOUT, 0},
    {10061, "ECONNREFUSED: ", 30833, 0x6D81, ECONNREFUSED, 0},
    {10062, "ELOOP: ", 30834, kHelpSocket, ELOOP, 0},
    {10063, "ENAMETOOLONG: ", 30835, kHelpSocket, ENAMETOOLONG, 0},
    {10064, "EHOSTDOWN: ", 30836, kHelpSocket, EHOSTDOWN, 0},
    {10065, "EHOSTUNREACH: ", 30837, kHelpSocket, EHOSTUNREACH, 0},
    {10066, "ENOTEMPTY: ", 30838, kHelpSocket, ENOTEMPTY, 0},
    {10067, "EPROCLIM: ", 30839, kHelpSocket, EAGAIN, 0},
    {10068, "EUSERS: ", 30840, kHelpSocket, EUSERS, 0},
    {10069, "EDQUOT: ", 30841, kHelpSocket, EDQUOT, 0},
    {10070, "ESTALE: ", 30842, kHelpSocket, ESTALE, 0},
    {10091, "SYSNOTREADY: ", 30843, kHelpSocket, 0, 0},
    {10092, "VERNOTSUPPORTED: ", 30844, kHelpSocket, 0, 0},
    {10093, "NOTINITIALISED: ", 30845, kHelpSocket, 0, 0},
    {10071, "EREMOTE: ", 30846, kHelpSocket, EREMOTE, 0},
    {11001, "HOST_NOT_FOUND: ", 30847, kHelpSocket, 0, EAI_NONAME},
    {11002, "TRY_AGAIN: ", 30848, kHelpSocket, 0, EAI_AGAIN},
    {11003, "NO_RECOVERY: ", 30849, kHelpSocket, 0, EAI_FAIL},
    {11004, "NO_DATA: ", 30850, 0x6D82, 0, EAI_NODATA},
    {-1, "", 30800, 0, 0, 0},
};

const WinsockRow& rowOf(int error) {
    for (const WinsockRow& row : kRows) {
        if (row.code == error || row.code == -1) {
            return row;
        }
    }
    return kRows[sizeof(kRows) / sizeof(kRows[0]) - 1];
}

BSTR hookText(int error, std::uint32_t* helpContext) { return WinsockErrorText(error, helpContext); }

}  // namespace

BSTR WinsockErrorText(int error, std::uint32_t* helpContext) {
    const WinsockRow& row = rowOf(error);
    char text[320] = {};
    if (LoadInstalledUiString(row.stringId, text, 246) <= 0) {
        const char* system = "";
        if (row.systemErrno != 0) {
            system = std::strerror(row.systemErrno);
        } else if (row.lookupError != 0) {
            system = gai_strerror(row.lookupError);
        }
        std::snprintf(text, 246, "%s", system);
    }
    std::size_t length = std::strlen(text);
    while (length > 0 && std::strchr("\r\n\t .", text[length - 1]) != nullptr) {
        text[--length] = '\0';
    }
    std::snprintf(text + length, sizeof(text) - length, " (%s%d).", row.shortName, error);
    if (helpContext != nullptr) {
        *helpContext = row.helpContext;
    }
    const std::u16string wide = AnsiToUtf16Text(text);
    return SysAllocString(wide.c_str());
}

void InstallServerLinkErrorTexts() {
    static std::once_flag once;
    std::call_once(once, [] { InstallWinsockErrorText(&hookText); });
}

}  // namespace norvane
