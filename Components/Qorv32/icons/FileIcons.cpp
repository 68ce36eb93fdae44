// file-icons FOLDER: draws the four file icons of the component library
// and writes them into FOLDER:
//   DatabaseWithFormat.ico   a database whose format file is beside it
//   DatabaseAlone.ico        a database without its format file
//   FormatWithDatabase.ico   a format file whose database is beside it
//   FormatAlone.ico          a format file without its database
// A database is two index cards, one behind the other; a format file is a
// sheet with a card's layout on it. A file with its partner carries a small
// copy of the partner in its lower right corner; one without carries a red
// disc with a white cross there. Each icon has a 16 x 16 and a 32 x 32
// image, 32-bit with alpha (and the AND mask of the pixels left clear).
//
// The shapes are given on a grid of 16 x 16 units and sampled 4 x 4 times
// a pixel, so both sizes come from the one drawing.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Colour {
  double r, g, b, a;
};

constexpr Colour kCard{1.0, 0.97, 0.82, 1.0};
constexpr Colour kCardEdge{0.12, 0.23, 0.58, 1.0};
constexpr Colour kRuleRed{0.85, 0.16, 0.16, 1.0};
constexpr Colour kRuleBlue{0.45, 0.62, 0.9, 1.0};
constexpr Colour kSheet{1.0, 1.0, 1.0, 1.0};
constexpr Colour kSheetEdge{0.35, 0.35, 0.4, 1.0};
constexpr Colour kLabel{0.12, 0.23, 0.58, 1.0};
constexpr Colour kField{0.55, 0.55, 0.6, 1.0};
constexpr Colour kMissing{0.8, 0.1, 0.1, 1.0};
constexpr Colour kCross{1.0, 1.0, 1.0, 1.0};

constexpr int kSamples = 4;  // a side, per pixel

class Canvas {
 public:
  explicit Canvas(int size) : size_(size), pixels_(std::size_t(size) * size, {0, 0, 0, 0}) {}

  int size() const { return size_; }
  const Colour& at(int x, int y) const { return pixels_[std::size_t(y) * size_ + x]; }

  // Paints colour where inside(u, v) holds, u and v in grid units.
  void paint(const Colour& colour, const std::function<bool(double, double)>& inside) {
    const double unit = size_ / 16.0;
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        int hits = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            const double u = (x + (sx + 0.5) / kSamples) / unit;
            const double v = (y + (sy + 0.5) / kSamples) / unit;
            if (inside(u, v)) ++hits;
          }
        }
        if (hits == 0) continue;
        over(pixels_[std::size_t(y) * size_ + x], colour,
             colour.a * hits / double(kSamples * kSamples));
      }
    }
  }
  void rect(double left, double top, double right, double bottom, const Colour& colour) {
    paint(colour,
          [=](double u, double v) { return u >= left && u < right && v >= top && v < bottom; });
  }
  // A filled rectangle with an edge one unit wide (half a unit at 16 x 16
  // would blur, so the edge is at least a pixel).
  void framed(double left, double top, double right, double bottom, const Colour& fill,
              const Colour& edge) {
    const double w = 16.0 / size_ < 1.0 ? 1.0 : 16.0 / size_;
    rect(left, top, right, bottom, edge);
    rect(left + w, top + w, right - w, bottom - w, fill);
  }
  void disc(double cu, double cv, double radius, const Colour& colour) {
    paint(colour, [=](double u, double v) {
      return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= radius * radius;
    });
  }
  // A straight stroke from (u0, v0) to (u1, v1), width units wide.
  void stroke(double u0, double v0, double u1, double v1, double width, const Colour& colour) {
    paint(colour, [=](double u, double v) {
      const double du = u1 - u0, dv = v1 - v0;
      const double length2 = du * du + dv * dv;
      double t = ((u - u0) * du + (v - v0) * dv) / length2;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      const double pu = u0 + t * du - u, pv = v0 + t * dv - v;
      return pu * pu + pv * pv <= width * width / 4;
    });
  }

 private:
  static void over(Colour& below, const Colour& c, double alpha) {
    const double a = alpha + below.a * (1 - alpha);
    if (a <= 0) return;
    below.r = (c.r * alpha + below.r * below.a * (1 - alpha)) / a;
    below.g = (c.g * alpha + below.g * below.a * (1 - alpha)) / a;
    below.b = (c.b * alpha + below.b * below.a * (1 - alpha)) / a;
    below.a = a;
  }

  int size_;
  std::vector<Colour> pixels_;
};

// Two index cards: one behind, one in front with a red head rule and two
// blue lines. The box is (left, top) to (left + 13 s, top + 12 s).
void drawDatabase(Canvas& c, double left, double top, double s) {
  c.framed(left + 3 * s, top, left + 13 * s, top + 8 * s, kCard, kCardEdge);
  c.framed(left, top + 3 * s, left + 10 * s, top + 12 * s, kCard, kCardEdge);
  const double line = s < 0.75 ? 16.0 / c.size() : s;
  c.rect(left + 1.5 * s, top + 5 * s, left + 8.5 * s, top + 5 * s + line, kRuleRed);
  c.rect(left + 1.5 * s, top + 7.5 * s, left + 8.5 * s, top + 7.5 * s + line, kRuleBlue);
  c.rect(left + 1.5 * s, top + 9.5 * s, left + 8.5 * s, top + 9.5 * s + line, kRuleBlue);
}

// A sheet with three rows of a label and a field. The box is (left, top)
// to (left + 11 s, top + 14 s).
void drawFormat(Canvas& c, double left, double top, double s) {
  c.framed(left, top, left + 11 * s, top + 14 * s, kSheet, kSheetEdge);
  for (int row = 0; row < 3; ++row) {
    const double v = top + (3 + 3.5 * row) * s;
    c.rect(left + 2 * s, v, left + 4.5 * s, v + 1.5 * s, kLabel);
    c.rect(left + 5.5 * s, v, left + 9 * s, v + 1.5 * s, kField);
  }
}

void drawMissing(Canvas& c) {
  c.disc(12.5, 12.5, 3.4, kMissing);
  c.stroke(11.0, 11.0, 14.0, 14.0, 1.1, kCross);
  c.stroke(14.0, 11.0, 11.0, 14.0, 1.1, kCross);
}

enum class Kind { kDatabase, kFormat };

Canvas draw(int size, Kind kind, bool partner) {
  Canvas c(size);
  if (kind == Kind::kDatabase) {
    drawDatabase(c, 1.0, 2.0, 1.0);
    if (partner) drawFormat(c, 10.0, 8.0, 0.5);
  } else {
    drawFormat(c, 2.0, 1.0, 1.0);
    if (partner) drawDatabase(c, 9.0, 9.0, 0.5);
  }
  if (!partner) drawMissing(c);
  return c;
}

void put16(std::string& out, unsigned v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One image as an icon resource holds it: the bitmap header with twice the
// height, the colours bottom row first, then the AND mask.
std::string imageBytes(const Canvas& c) {
  const int n = c.size();
  const int maskStride = (n + 31) / 32 * 4;
  std::string out;
  put32(out, 40);
  put32(out, std::uint32_t(n));
  put32(out, std::uint32_t(2 * n));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, std::uint32_t(n * n * 4 + maskStride * n));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  const auto byte = [](double v) { return char(std::lround(v * 255.0)); };
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) {
      const Colour& p = c.at(x, y);
      out.push_back(byte(p.b));
      out.push_back(byte(p.g));
      out.push_back(byte(p.r));
      out.push_back(byte(p.a));
    }
  }
  for (int y = n - 1; y >= 0; --y) {
    std::string row(std::size_t(maskStride), '\0');
    for (int x = 0; x < n; ++x) {
      if (std::lround(c.at(x, y).a * 255.0) == 0) row[std::size_t(x / 8)] |= char(0x80 >> (x % 8));
    }
    out += row;
  }
  return out;
}

std::string iconFile(Kind kind, bool partner) {
  const int sizes[] = {16, 32};
  std::vector<std::string> images;
  for (int size : sizes) images.push_back(imageBytes(draw(size, kind, partner)));
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, unsigned(images.size()));
  std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.push_back(char(sizes[i]));
    out.push_back(char(sizes[i]));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, std::uint32_t(images[i].size()));
    put32(out, offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: file-icons FOLDER\n");
    return 2;
  }
  const struct {
    const char* name;
    Kind kind;
    bool partner;
  } icons[] = {
      {"DatabaseWithFormat.ico", Kind::kDatabase, true},
      {"DatabaseAlone.ico", Kind::kDatabase, false},
      {"FormatWithDatabase.ico", Kind::kFormat, true},
      {"FormatAlone.ico", Kind::kFormat, false},
  };
  for (const auto& icon : icons) {
    const std::string path = std::string(argv[1]) + "/" + icon.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = iconFile(icon.kind, icon.partner);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "file-icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
