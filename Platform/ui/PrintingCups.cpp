// The printers of CUPS: destinations, their media, input sources, colour and
// resolution, and the submission of finished documents to their queues.
#include <cups/cups.h>

#include <QSizeF>

#include <algorithm>
#include <memory>

#include "Platform/ui/PrinterModels.h"

namespace norvane::print_internal {
namespace {

// Asks the CUPS server for its destinations, turns them into this layer's printer descriptions and
// models, and hands finished files to a queue. CupsPrinters and CupsModel each fetch a new
// destination list through DestList, whose destructor frees it, so whatever they return is copied
// out while the list still lives. Printer names have the form "queue" or "queue/instance": infoOf
// joins them, CupsModel splits them again, and CupsSubmit keeps only the queue.
struct DestList {
  cups_dest_t* dests = nullptr;
  int count = 0;
  DestList() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests); }
  ~DestList() { cupsFreeDests(count, dests); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
};

// A missing option and an empty one both give "", so callers need only test for empty.
std::string optionOf(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value != nullptr ? value : "";
}

PrinterInfo infoOf(const cups_dest_t& dest) {
  PrinterInfo info;
  info.printerName = dest.name;
  if (dest.instance != nullptr) info.printerName += std::string("/") + dest.instance;
  info.portName = optionOf(dest, "device-uri");
  if (info.portName.empty()) info.portName = kFilePort;
  info.driverName = optionOf(dest, "printer-make-and-model");
  info.comment = optionOf(dest, "printer-info");
  info.location = optionOf(dest, "printer-location");
  return info;
}

// CUPS counts in hundredths of a millimetre: 21000 by 29700 becomes 210 by 297 mm. The fuzzy match
// lets a slightly rounded size still find its standard paper.
QPageSize pageSizeOf(const cups_size_t& size) {
  return QPageSize(QSizeF(size.width / 100.0, size.length / 100.0), QPageSize::Millimeter,
                   QString(), QPageSize::FuzzyMatch);
}

// The text of the options a queue applies by default, "name=value ...".
std::string defaultOptions(const cups_dest_t& dest) {
  std::string text;
  for (const char* name : {"media", "sides", "print-color-mode", "print-quality"}) {
    std::string value = optionOf(dest, (std::string(name) + "-default").c_str());
    // Spaces separate the options in this text, so a value holding a space or a quote is left out.
    if (value.empty() || value.find_first_of(" \"'") != std::string::npos) continue;
    if (!text.empty()) text += ' ';
    text += std::string(name) + "=" + value;
  }
  // A text over the limit of 505 bytes is dropped whole, since cutting it could leave half an
  // option.
  return text.size() <= static_cast<size_t>(kDevModeTailTextLimit) ? text : std::string();
}

}  // namespace

std::vector<PrinterInfo> CupsPrinters() {
  DestList list;
  std::vector<PrinterInfo> printers;
  for (int i = 0; i < list.count; ++i) printers.push_back(infoOf(list.dests[i]));
  std::sort(printers.begin(), printers.end(), [](const PrinterInfo& a, const PrinterInfo& b) {
    return a.printerName < b.printerName;
  });
  return printers;
}

std::string CupsDefaultName() {
  const char* name = cupsGetDefault();
  return name != nullptr ? name : "";
}

bool CupsModel(const std::string& name, PrinterModel* model) {
  if (name.empty()) return false;
  DestList list;
  std::string queue = name;
  std::string instance;
  if (size_t slash = name.find('/'); slash != std::string::npos) {
    queue = name.substr(0, slash);
    instance = name.substr(slash + 1);
  }
  cups_dest_t* dest = cupsGetDest(queue.c_str(), instance.empty() ? nullptr : instance.c_str(),
                                  list.count, list.dests);
  // An unknown name returns before the model is touched; past this point the model is reset and
  // filled anew.
  if (dest == nullptr) return false;
  *model = PrinterModel();
  model->info = infoOf(*dest);
  model->options = defaultOptions(*dest);
  // The type is a bit mask in decimal text. When it is missing, atoi gives 0 and the printer
  // counts as monochrome.
  const int type = std::atoi(optionOf(*dest, "printer-type").c_str());
  model->colour = (type & CUPS_PRINTER_COLOR) != 0;
  model->bitsPixel = model->colour ? 24 : 1;
  // Without this information the model keeps what the destination's options gave, and A4 is added
  // below.
  cups_dinfo_t* dinfo = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (dinfo != nullptr) {
    const int media = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, dinfo, 0);
    cups_size_t fallback{};
    const bool hasDefault =
        cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, dinfo, 0, &fallback) != 0;
    for (int i = 0; i < media; ++i) {
      cups_size_t size{};
      if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, dinfo, i, 0, &size) == 0) continue;
      Paper paper = PaperOf(pageSizeOf(size));
      if (paper.id == 0) continue;
      auto same = [&](const Paper& p) { return p.id == paper.id; };
      // The first medium of each paper id wins; later variants of the same paper are skipped,
      // margins included.
      if (std::any_of(model->papers.begin(), model->papers.end(), same)) continue;
      if (hasDefault && size.width == fallback.width && size.length == fallback.length) {
        // The paper is appended just below, so the present size is its index: with two papers
        // held, the default becomes 2.
        model->defaultPaper = static_cast<int>(model->papers.size());
        model->marginLeftMm = size.left / 100.0;
        model->marginTopMm = size.top / 100.0;
        model->marginRightMm = size.right / 100.0;
        model->marginBottomMm = size.bottom / 100.0;
      }
      model->papers.push_back(std::move(paper));
    }
    // The attributes found here and below are read before dinfo is freed.
    if (ipp_attribute_t* sources =
            cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, dinfo, "media-source")) {
      for (int i = 0; i < ippGetCount(sources); ++i) {
        const char* source = ippGetString(sources, i, nullptr);
        if (source != nullptr) model->bins.emplace_back(source);
      }
    }
    if (ipp_attribute_t* resolution =
            cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, dinfo, "printer-resolution")) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int x = ippGetResolution(resolution, 0, &y, &units);
      // Only the horizontal value counts, and only per inch; 4800 is held to 2400. Otherwise the
      // model's own dpi stays.
      if (x > 0 && units == IPP_RES_PER_INCH) model->dpi = std::clamp(x, 72, 2400);
    }
    cupsFreeDestInfo(dinfo);
  }
  // Callers can rely on at least one paper.
  if (model->papers.empty()) model->papers.push_back(PaperOf(QPageSize(QPageSize::A4)));
  return true;
}

bool CupsSubmit(const std::string& name, const std::string& file, const std::string& title,
                const std::string& options, int copies) {
  cups_option_t* parsed = nullptr;
  int count = cupsParseOptions(options.c_str(), 0, &parsed);
  // A count above 1 replaces any "copies" in the option text; otherwise that text stands as given.
  if (copies > 1) count = cupsAddOption("copies", std::to_string(copies).c_str(), count, &parsed);
  // Without a slash, find gives npos and substr keeps the whole name.
  std::string queue = name.substr(0, name.find('/'));
  const int job =
      cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), file.c_str(), title.c_str(), count, parsed);
  cupsFreeOptions(count, parsed);
  // CUPS numbers jobs from 1 and returns 0 on failure.
  return job > 0;
}

}  // namespace norvane::print_internal
