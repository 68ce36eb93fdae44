// End to end through a CUPS server of the test's own: a cupsd with its
// configuration, spool and socket in a temporary folder, serving one queue
// of the CUPS-PDF driver whose output folder is the test's.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Runs the public printing calls against a real cupsd and checks the PDF that comes out. SetUp
// writes the server's whole configuration, starts it, points the CUPS client library at its socket
// and waits until the queue is listed. The test then draws two pages, whose job passes through the
// queue to the backend and lands in the "out" folder, where the PDF is found and its pages
// counted. TearDown goes by the members SetUp has filled so far, so it also clears up after a
// setup that stopped halfway.
constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kPdfBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kPdfDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
// The CUPS-PDF driver reads an instance's settings only from here.
constexpr const char* kPdfSettingsFolder = "/etc/cups";

// The stream closes on return, so the text is on file before cupsd is started to read it.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// A file that cannot be opened reads as "", which lets a failure message quote a log that may not
// exist.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until done() holds, looking every tenth of a second, for at most
// two minutes: a loaded machine is slow, never wrong.
template <typename Done>
bool WaitFor(Done done) {
  // The steady clock keeps the limit unaffected by changes to the system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The fixture owns the server process, its folder and one settings file outside that folder.
class PrivateCups : public testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Skipping comes before anything is created, so TearDown then finds nothing to remove. Root is
    // needed here to write the settings folder and to let the server switch users.
    if (::geteuid() != 0 || ::access(kCupsd, X_OK) != 0 || ::access(kPdfBackend, F_OK) != 0 ||
        ::access(kPdfDriver, R_OK) != 0 || ::access(kPdfSettingsFolder, W_OK) != 0 ||
        !print_test::HasTool("pdfinfo")) {
      GTEST_SKIP() << "needs root, cupsd, the CUPS-PDF driver and pdfinfo";
    }
    // The process id goes into the queue and instance names, keeping test processes that run side
    // by side apart.
    const std::string id = std::to_string(::getpid());
    // Under /tmp itself, not the test's private temporary folder: the
    // server's filters run as another user and must reach the spool.
    char made[] = "/tmp/norvane-cups-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    // Set only once mkdtemp has succeeded, since TearDown deletes this folder with all it holds.
    root_ = made;
    for (const char* folder : {"etc/ppd", "spool", "cache", "state", "log", "tmp", "out"}) {
      fs::create_directories(root_ / folder);
    }
    // The filters run as the server's unprivileged user.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Open to every user, as the filters and the backend do not run as root; the sticky bit keeps
    // users from deleting each other's files.
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(root_ / "out", fs::perms::all);
    socket_ = (root_ / "cups.sock").string();
    queue_ = "NorvanePdf" + id;
    instance_ = "norvane" + id;
    WriteFile(root_ / "etc/cupsd.conf",
              "Listen " + socket_ +
                  "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                  "</Policy>\n");
    const std::string r = root_.string();
    WriteFile(root_ / "etc/cups-files.conf",
              "ServerRoot " + r + "/etc\nRequestRoot " + r + "/spool\nCacheDir " + r +
                  "/cache\nStateDir " + r + "/state\nTempDir " + r + "/tmp\nErrorLog " + r +
                  "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r +
                  "/log/page_log\nPrintcap " + r + "/printcap\n");
    // CUPS looks for a queue's PPD under the queue's own name in the ppd folder of ServerRoot.
    fs::copy_file(kPdfDriver, root_ / "etc/ppd" / (queue_ + ".ppd"));
    // Written before the server starts, so the queue exists from the first moment. The test
    // compares the Info text, the device URI and the default printer with what stands here.
    WriteFile(root_ / "etc/printers.conf",
              "<DefaultPrinter " + queue_ + ">\nInfo Norvane test queue\nDeviceURI cups-pdf:/" +
                  instance_ + "\nState Idle\nAccepting Yes\n</DefaultPrinter>\n");
    // The instance in the device URI selects this file: for process 123, cups-pdf:/norvane123
    // reads cups-pdf-norvane123.conf.
    settings_ = fs::path(kPdfSettingsFolder) / ("cups-pdf-" + instance_ + ".conf");
    // Both folders are the same, so the PDF arrives there whether the job has a known user or an
    // anonymous one.
    WriteFile(settings_, "Out " + r + "/out\nAnonDirName " + r + "/out\nLabel 0\n");

    const std::string config = (root_ / "etc/cupsd.conf").string();
    const std::string files = (root_ / "etc/cups-files.conf").string();
    // With -f the server stays in the foreground, so the spawned process id is the server's own
    // and TearDown can stop it.
    std::vector<std::string> args = {kCupsd, "-f", "-c", config, "-s", files};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; a
    // null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The server gets a home of its own and nothing else of the test's.
    fs::create_directories(root_ / "home");
    std::vector<std::string> env = {"HOME=" + r + "/home", "XDG_CONFIG_HOME=" + r + "/home",
                                    "XDG_CACHE_HOME=" + r + "/home", "LANG=C",
                                    "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&server_, kCupsd, nullptr, nullptr, argv.data(), envp.data()), 0);
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    // A server name that begins with a slash is taken as the path of a local socket.
    cupsSetServer(socket_.c_str());
    // Installed test printers would hide the CUPS queues.
    RemoveTestPrinters();
    ASSERT_TRUE(WaitFor([&] {
      for (const PrinterInfo& printer : EnumPrinters()) {
        if (printer.printerName == queue_) return true;
      }
      return false;
    })) << "the private cupsd did not come up";
  }

  void TearDown() override {
    // Zero means no server was started, and kill with 0 would signal the test's own process group.
    // Waiting for the exit makes sure the server has stopped before its folder is removed.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      int status = 0;
      ::waitpid(server_, &status, 0);
    }
    cupsSetServer(nullptr);
    ::unsetenv("CUPS_SERVER");
    // With an error code these calls report failure instead of throwing, so one failed removal
    // does not prevent the next.
    std::error_code ignored;
    if (!settings_.empty()) fs::remove(settings_, ignored);
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  std::vector<fs::path> outputs() const {
    std::vector<fs::path> pdfs;
    for (const auto& entry : fs::directory_iterator(root_ / "out")) {
      if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path());
    }
    return pdfs;
  }

  fs::path root_;
  // Lies outside root_, so it has to be removed separately.
  fs::path settings_;
  std::string socket_;
  std::string queue_;
  std::string instance_;
  pid_t server_ = 0;
};

TEST_F(PrivateCups, AQueueIsListedWithItsPortAndPapersAndPrintsATwoPageJob) {
  bool listed = false;
  for (const PrinterInfo& printer : EnumPrinters()) {
    if (printer.printerName != queue_) continue;
    listed = true;
    EXPECT_EQ(printer.portName, "cups-pdf:/" + instance_);
    EXPECT_EQ(printer.comment, "Norvane test queue");
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(DefaultPrinterName(), queue_);
  // The first call, without a buffer, only counts; the second fills a buffer of that many 16-bit
  // ids.
  const int count = DeviceCapabilities(queue_, "", kDcPapers, nullptr, nullptr);
  ASSERT_GT(count, 0);
  std::vector<uint16_t> papers(static_cast<size_t>(count));
  ASSERT_EQ(DeviceCapabilities(queue_, "", kDcPapers, papers.data(), nullptr), count);
  EXPECT_NE(std::find(papers.begin(), papers.end(), 9), papers.end()) << "A4";
  EXPECT_NE(std::find(papers.begin(), papers.end(), 1), papers.end()) << "Letter";

  DcHandle dc = CreatePrinterDC(queue_, nullptr);
  ASSERT_NE(dc, 0u);
  // The empty output name sends the document to the printer's queue.
  ASSERT_GT(StartDoc(dc, DocInfo{"Norvane", ""}), 0);
  for (const char16_t* text : {u"First page", u"Second page"}) {
    ASSERT_GT(StartPage(dc), 0);
    TextOut(dc, 50, 50, text);
    Rectangle(dc, 40, 40, 600, 120);
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  // Done when the queue holds no job that is not finished.
  ASSERT_TRUE(WaitFor([&] {
    cups_job_t* jobs = nullptr;
    // A failed query gives -1, not 0, so it is not mistaken for an empty queue and the wait goes
    // on.
    const int active =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue_.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(active, jobs);
    return active == 0;
  })) << cupsLastErrorString()
      << "\n"
      << ReadFile(root_ / "log/error_log");
  const std::vector<fs::path> pdfs = outputs();
  // Both pages must arrive in a single PDF, as one job.
  ASSERT_EQ(pdfs.size(), 1u) << "no PDF reached " << (root_ / "out");
  EXPECT_EQ(print_test::PdfPages(pdfs.front().string()), 2);
}

}  // namespace
}  // namespace norvane
