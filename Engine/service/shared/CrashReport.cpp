/*
 * Turns a fatal signal into a text report. CrashSignalHandler calls WriteExceptionReport, which
 * writes the registers, the exception name, the module at the faulting address and a walk of the
 * frame-pointer chain, then runs the addition if one is set. The descriptor, the local time offset
 * and the anchor frame are put into globals beforehand, by SetCrashReportFile and SetCrashAnchor.
 * Lines are assembled in fixed buffers on the stack, and dumped memory is read through
 * ReadOwnMemory, so a bad pointer in the chain does not raise a second fault.
 */
#include "Engine/service/shared/CrashReport.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Platform/core/FaultSignals.h"

namespace norvane {
namespace {

constexpr uint64_t kMaxDumpBytes = 8192;
// Capacity of a line with its stamp and line feed; characters after the first 499 are dropped.
constexpr size_t kLineBytes = 500;

// The handler may interrupt a thread at any point, so what it shares with normal code is atomic.
std::atomic<int> g_reportFd{-1};
std::atomic<long> g_utcOffsetSeconds{0};
// Set by the first fault and never reset, so a fault raised while the report is being written does
// not start another report.
std::atomic<bool> g_reporting{false};
uintptr_t g_anchorFrame = 0;  // 0: walk until the chain ends
std::atomic<CrashReportAddition> g_addition{nullptr};
std::atomic<CrashFinisher> g_finisher{nullptr};

long CurrentThreadId() { return ::syscall(SYS_gettid); }

// The thread that ran the program's static initialisation: the main thread.
const long g_mainThreadId = CurrentThreadId();

// One report line, built without allocation and written with write(2).
class ReportLine {
 public:
  ReportLine() { stampTime(); }

  ReportLine& text(const char* s) {
    while (*s != '\0') put(*s++);
    return *this;
  }
  // Writes exactly `digits` digits, highest first, and cuts what lies above them: hex(0x1234, 2)
  // gives 34. At most 16 digits, or the shift would exceed the value's width.
  ReportLine& hex(uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      put("0123456789ABCDEF"[(value >> shift) & 15]);
    return *this;
  }
  // Collects digits from the low end, pads with zeros, then puts them out backwards: 7 with two
  // digits is stored as 7, 0 and written as 07. Here `digits` is a minimum, and it must not exceed
  // the 20 bytes of the buffer, which also fit the largest 64-bit value.
  ReportLine& decimal(uint64_t value, int digits) {
    char reversed[20];
    int n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 20);
    while (n < digits) reversed[n++] = '0';
    while (n > 0) put(reversed[--n]);
    return *this;
  }
  // The line feed goes into the byte that put keeps free, so a line is written once only. A
  // partial write continues where it stopped; an error drops the rest of the line.
  void write(int fd) {
    bytes_[length_++] = '\n';
    const char* p = bytes_;
    size_t left = length_;
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }

 private:
  void put(char c) {
    if (length_ < kLineBytes - 1) bytes_[length_++] = c;  // room for the line feed
  }
  // "YYMMDD-HH:MM:SS.hh ", in local time by the offset taken beforehand.
  void stampTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t local = now.tv_sec + g_utcOffsetSeconds.load();
    int64_t days = local / 86400;
    int64_t seconds = local % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. Second -1
    // becomes day -1, second 86399.
    if (seconds < 0) {
      seconds += 86400;
      --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // Days now count from 1 March of year 0, in eras of 400 years or 146097 days. Starting years
    // in March puts the leap day at the end, where it does not shift the months. For 1970-01-01
    // the count is 719468, which gives era 4 and day 135080 of it.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. 1970-01-01 is day 306 of its March-based year, so mp is 10,
    // the day 1 and the month 1; January and February belong to the next civil year, hence the 1
    // added to the year.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    decimal(static_cast<uint64_t>(year % 100), 2).decimal(static_cast<uint64_t>(month), 2);
    decimal(static_cast<uint64_t>(day), 2).text("-");
    decimal(static_cast<uint64_t>(seconds / 3600), 2).text(":");
    decimal(static_cast<uint64_t>(seconds / 60 % 60), 2).text(":");
    decimal(static_cast<uint64_t>(seconds % 60), 2).text(".");
    decimal(static_cast<uint64_t>(now.tv_nsec / 10000000), 2).text(" ");
  }

  char bytes_[kLineBytes];
  size_t length_ = 0;
};

// Reads lower-case digits, as the maps file has them, and leaves p on the first other character,
// which the caller checks. Without a digit the result is 0 and p stays put.
uint64_t ParseHexField(const char*& p) {
  uint64_t value = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = value << 4 | static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value << 4 | static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

// The mapping that holds an address, from /proc/self/maps.
struct Mapping {
  bool found = false;
  bool writable = false;
  uintptr_t start = 0;
  uintptr_t end = 0;
  int ordinal = 0;      // number from 1 of this mapping among its file's mappings
  char path[256] = {};  // empty for anonymous memory
};

// One line of /proc/self/maps: "start-end perms offset dev inode path".
// Keeps the ordinal of the mapping among consecutive mappings of one file.
void ParseMapsLine(const char* line, uintptr_t address, char* previousPath, int& ordinal,
                   Mapping& result) {
  const char* p = line;
  const uintptr_t start = ParseHexField(p);
  if (*p++ != '-') return;
  const uintptr_t end = ParseHexField(p);
  if (*p++ != ' ') return;
  const bool writable = p[0] != '\0' && p[1] == 'w';
  for (int field = 0; field < 4 && *p != '\0'; ++field) {  // perms, offset, dev, inode
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  // Names such as [stack] or [heap] do not begin with a slash and are treated as anonymous memory.
  const char* path = *p == '/' ? p : "";
  // Runs for the lines before the hit as well, because the hit's number depends on them: the third
  // line in a row with one path gets 3, and a change of path starts again at 1.
  ordinal = (*path != '\0' && std::strcmp(path, previousPath) == 0) ? ordinal + 1 : 1;
  std::strncpy(previousPath, path, 255);
  previousPath[255] = '\0';
  // The end address is exclusive, so two adjoining mappings never both match.
  if (address < start || address >= end) return;
  result.found = true;
  result.writable = writable;
  result.start = start;
  result.end = end;
  result.ordinal = *path != '\0' ? ordinal : 0;
  // The array starts zeroed and its last byte is not written, so the path stays terminated even
  // when cut.
  std::strncpy(result.path, path, sizeof result.path - 1);
}

// Reads the file in pieces and joins lines that cross a piece border, since lineLength and line
// outlive each read. Reading stops at the hit. A line beyond 511 bytes loses its tail, and a file
// that cannot be opened looks the same as an address without a mapping.
Mapping FindMapping(uintptr_t address) {
  Mapping result;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return result;
  char chunk[2048];
  char line[512];
  char previousPath[256] = {};
  size_t lineLength = 0;
  int ordinal = 0;
  ssize_t n = 0;
  while (!result.found && (n = ::read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < n && !result.found; ++i) {
      if (chunk[i] != '\n') {
        if (lineLength < sizeof line - 1) line[lineLength++] = chunk[i];
        continue;
      }
      line[lineLength] = '\0';
      ParseMapsLine(line, address, previousPath, ordinal, result);
      lineLength = 0;
    }
  }
  ::close(fd);
  return result;
}

// The range has to fit into the one mapping that holds its start. The subtraction cannot wrap, as
// a found mapping ends above the address.
bool IsWritable(uintptr_t address, uintptr_t size) {
  const Mapping mapping = FindMapping(address);
  return mapping.found && mapping.writable && mapping.end - address >= size;
}

// "%016X  %016X  %04X:%016X %s": an address, its frame, the number of the
// module's mapping that holds it, the offset in that mapping, the module.
void WriteAddressLine(int fd, uintptr_t address, uintptr_t frame) {
  const Mapping mapping = FindMapping(address);
  const bool inModule = mapping.found && mapping.path[0] != '\0';
  ReportLine line;
  line.hex(address, 16).text("  ").hex(frame, 16).text("  ");
  line.hex(inModule ? static_cast<uint64_t>(mapping.ordinal) : 0, 4).text(":");
  line.hex(inModule ? address - mapping.start : 0, 16).text(" ").text(inModule ? mapping.path : "");
  line.write(fd);
}

void WriteFrameHeader(int fd) {
  ReportLine().text("Address           Frame             Logical addr      Module").write(fd);
}

// The memory [from, to) as rows of four 32-bit words, at most 8,192 bytes;
// an unreadable word ends the dump after its row.
void DumpMemory(int fd, uintptr_t from, uintptr_t to) {
  if (to > from + kMaxDumpBytes) to = from + kMaxDumpBytes;
  bool unreadable = false;
  // Rows start at a multiple of 16, and words outside the range are left blank so that columns
  // line up. From 0x1008 to 0x1010 there is one row, 0x1000, with two blanks and two words.
  for (uintptr_t row = from & ~uintptr_t{15}; row < to && !unreadable; row += 16) {
    ReportLine line;
    line.text("  ").hex(row, 16).text(": ");
    for (uintptr_t word = row; word < row + 16; word += 4) {
      uint32_t value = 0;
      if (word < from || word >= to) {
        line.text("         ");
      } else if (!ReadOwnMemory(word, &value, sizeof value)) {
        line.text("???????? ");
        unreadable = true;
      } else {
        line.hex(value, 8).text(" ");
      }
    }
    line.write(fd);
  }
}

struct ExceptionName {
  uint32_t code;
  const char* name;
};

// The code and name that stand for a signal and its cause.
ExceptionName NameException(int signal, const siginfo_t* info, uintptr_t stackPointer) {
  const int cause = info != nullptr ? info->si_code : 0;
  switch (signal) {
    case SIGSEGV: {
      // The test below accepts addresses from less than 64 KiB under the stack pointer to less
      // than 4 KiB over it. With the pointer at 0x70000000, 0x6FFFF000 counts as overflow and
      // 0x6FFE0000 as an access violation.
      const uintptr_t address = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
      // A fault just below the stack pointer is the stack running out.
      if (address != 0 && address < stackPointer + 4096 && address + 65536 > stackPointer) {
        return {0xC00000FD, "STACK_OVERFLOW"};
      }
      return {0xC0000005, "ACCESS_VIOLATION"};
    }
    case SIGBUS:
      if (cause == BUS_ADRALN) return {0x80000002, "DATATYPE_MISALIGNMENT"};
      return {0xC0000006, "IN_PAGE_ERROR"};
    case SIGFPE:
      switch (cause) {
        case FPE_INTDIV:
          return {0xC0000094, "INT_DIVIDE_BY_ZERO"};
        case FPE_INTOVF:
          return {0xC0000095, "INT_OVERFLOW"};
        case FPE_FLTDIV:
          return {0xC000008E, "FLT_DIVIDE_BY_ZERO"};
        case FPE_FLTOVF:
          return {0xC0000091, "FLT_OVERFLOW"};
        case FPE_FLTUND:
          return {0xC0000093, "FLT_UNDERFLOW"};
        case FPE_FLTRES:
          return {0xC000008F, "FLT_INEXACT_RESULT"};
        case FPE_FLTSUB:
          return {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"};
        default:
          return {0xC0000090, "FLT_INVALID_OPERATION"};
      }
    case SIGILL:
      if (cause == ILL_PRVOPC || cause == ILL_PRVREG) return {0xC0000096, "PRIV_INSTRUCTION"};
      return {0xC000001D, "ILLEGAL_INSTRUCTION"};
    // SIGABRT, for one, ends up here: the code is the signal number itself and the name is the C
    // library's description.
    default: {
      const char* description = ::sigdescr_np(signal);
      return {static_cast<uint32_t>(signal),
              description != nullptr ? description : "Unknown signal"};
    }
  }
}

void WriteRegisters(int fd, const mcontext_t& m) {
  // One 64-bit slot packs four 16-bit selectors: from the low end CS, GS, FS and SS, which
  // explains the shifts by 16, 32 and 48.
  const uint64_t segments = static_cast<uint64_t>(m.gregs[REG_CSGSFS]);
  const auto reg = [&m](int index) { return static_cast<uint64_t>(m.gregs[index]); };
  ReportLine line1;
  line1.text("CS:RIP=").hex(segments & 0xFFFF, 4).text(":").hex(reg(REG_RIP), 16);
  line1.text("  SS:RSP=").hex(segments >> 48 & 0xFFFF, 4).text(":").hex(reg(REG_RSP), 16);
  line1.text("  RBP=").hex(reg(REG_RBP), 16).text("  Flags=").hex(reg(REG_EFL), 8);
  line1.write(fd);
  ReportLine line2;
  line2.text("RAX=").hex(reg(REG_RAX), 16).text("  RBX=").hex(reg(REG_RBX), 16);
  line2.text("  RCX=").hex(reg(REG_RCX), 16).text("  RDX=").hex(reg(REG_RDX), 16);
  line2.text("  RSI=").hex(reg(REG_RSI), 16).text("  RDI=").hex(reg(REG_RDI), 16);
  line2.write(fd);
  ReportLine line3;
  line3.text("R8=").hex(reg(REG_R8), 16).text("  R9=").hex(reg(REG_R9), 16);
  line3.text("  R10=").hex(reg(REG_R10), 16).text("  R11=").hex(reg(REG_R11), 16);
  line3.write(fd);
  ReportLine line4;
  line4.text("R12=").hex(reg(REG_R12), 16).text("  R13=").hex(reg(REG_R13), 16);
  line4.text("  R14=").hex(reg(REG_R14), 16).text("  R15=").hex(reg(REG_R15), 16);
  line4.write(fd);
  // DS and ES are not kept in 64-bit mode.
  ReportLine()
      .text("FS=")
      .hex(segments >> 32 & 0xFFFF, 4)
      .text("  GS=")
      .hex(segments >> 16 & 0xFFFF, 4)
      .write(fd);
}

// The faulting frame, then each frame of the frame-pointer chain up to the
// anchor: each frame's memory, then the return address it holds.
void WriteStackWalk(int fd, uintptr_t pc, uintptr_t sp, uintptr_t fp) {
  // The memory between the two registers is dumped only if they look like one frame; code that
  // uses RBP as an ordinary register may leave anything in it.
  if (sp != 0 && sp < fp && sp % 8 == 0 && fp % 8 == 0) DumpMemory(fd, sp, fp);
  WriteFrameHeader(fd);
  WriteAddressLine(fd, pc, fp);
  const uintptr_t anchor = g_anchorFrame != 0 ? g_anchorFrame : UINTPTR_MAX;
  uintptr_t frame = fp;
  // A live frame lies in writable memory, so this weeds out values that merely look like pointers
  // before the two links are read.
  while (frame % 8 == 0 && IsWritable(frame, 16)) {
    uintptr_t links[2];  // the caller's frame pointer, the return address
    if (!ReadOwnMemory(frame, links, sizeof links)) break;
    const uintptr_t next = links[0];
    // Without a higher caller's frame the extent is unknown, and only the 16 bytes of the links
    // are dumped.
    DumpMemory(fd, frame, next > frame ? next : frame + 16);
    // Callers' frames lie at higher addresses, so insisting on a rise ends a damaged or circular
    // chain. A frame equal to the anchor is still shown; one above it is not.
    if (next % 8 != 0 || next <= frame || next > anchor || !IsWritable(next, 16)) break;
    WriteFrameHeader(fd);
    // The return address points into the caller, so it is paired with the caller's frame.
    WriteAddressLine(fd, links[1], next);
    frame = next;
  }
}

void CrashSignalHandler(int signal, siginfo_t* info, void* context) {
  // The report's system calls may change errno, which the interrupted code could be about to read.
  const int savedErrno = errno;
  if (!g_reporting.exchange(true)) {
    WriteExceptionReport(signal, info, context);
    const CrashFinisher finisher = g_finisher.load();
    if (finisher != nullptr) finisher(signal);
  }
  // Pending until the handler returns; then the default action ends the
  // process (a fault would also repeat when its instruction runs again).
  platform::RaiseWithDefaultAction(signal);
  errno = savedErrno;
}

}  // namespace

// The saved frame pointer at our own frame is the caller's frame.
__attribute__((noinline)) void SetCrashAnchor() {
  // Needs a frame of its own, hence noinline: inlined, this would read the link in the caller's
  // frame and remember the frame one level too high.
  g_anchorFrame = *static_cast<uintptr_t*>(__builtin_frame_address(0));
}

bool InstallCrashGuard() { return platform::InstallFaultHandler(CrashSignalHandler); }

// The kernel does the copying, so an unmapped address gives an error or a short count in place of
// a signal. Both fail the comparison, and `out` may then be partly filled.
bool ReadOwnMemory(uintptr_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

void SetCrashReportAddition(CrashReportAddition addition) { g_addition.store(addition); }

void SetCrashFinisher(CrashFinisher finisher) { g_finisher.store(finisher); }

void WriteCrashReportLine(const char* text) {
  const int fd = g_reportFd.load();
  if (fd >= 0) ReportLine().text(text).write(fd);
}

void SetCrashReportFile(int fd) {
  const time_t now = ::time(nullptr);
  tm local{};
  // Stored before the descriptor, so lines written to the new file already use the fresh offset.
  // If the conversion fails, the earlier offset stays.
  if (::localtime_r(&now, &local) != nullptr) g_utcOffsetSeconds.store(local.tm_gmtoff);
  g_reportFd.store(fd);
}

void WriteExceptionReport(int signal, const siginfo_t* info, const void* context) {
  const int fd = g_reportFd.load();
  if (fd < 0) return;
  ReportLine().text("//-  Start of Exception Report ------------------------").write(fd);
  const long thread = CurrentThreadId();
  if (thread != g_mainThreadId) {
    ReportLine().text("// -- THREAD ID = ").hex(static_cast<uint64_t>(thread), 8).write(fd);
  }
  const auto* user = static_cast<const ucontext_t*>(context);
  // Without a context these stay 0: the registers and the stack walk are left out and the fault
  // address prints as 0.
  uintptr_t pc = 0, sp = 0, fp = 0;
  if (user != nullptr) {
    WriteRegisters(fd, user->uc_mcontext);
    pc = static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
    sp = static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RSP]);
    fp = static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RBP]);
  }
  const ExceptionName name = NameException(signal, info, sp);
  ReportLine().text("Exception code: ").hex(name.code, 8).text(" ").text(name.name).write(fd);
  const Mapping mapping = FindMapping(pc);
  const bool inModule = mapping.found && mapping.path[0] != '\0';
  ReportLine fault;
  fault.text("Fault address:  ").hex(pc, 16).text(" ");
  fault.hex(inModule ? static_cast<uint64_t>(mapping.ordinal) : 0, 2).text(":");
  fault.hex(inModule ? pc - mapping.start : 0, 16).text(" ").text(inModule ? mapping.path : "");
  fault.write(fd);
  if (user != nullptr) WriteStackWalk(fd, pc, sp, fp);
  const CrashReportAddition addition = g_addition.load();
  if (addition != nullptr) addition();
  ReportLine().text("//= End of Exception Report ===========================").write(fd);
  ::fdatasync(fd);
}

}  // namespace norvane
