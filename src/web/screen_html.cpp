// Screens as HTML text, and the names and escapes every page needs.
#include <algorithm>
#include <cstdio>
#include <string>

#include "web/web_site.h"

namespace leaf {

extern const uint8_t kCp437Ttf[];
extern const size_t kCp437TtfSize;

namespace {

constexpr uint8_t kPlainAttribute = 7;

// A colour of the PC palette as the style sheet writes it: "#0000aa".
std::string CssColour(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(kPcPalette[i]));
  return text;
}

bool SafeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string BuildStyleSheet() {
  std::string css =
      "/* The web edition's screens: 80 columns of 9 x 16 pixel cells in the\n"
      "   local screen's own glyphs and the 16 PC colours. */\n"
      "@font-face { font-family: \"Leaf437\"; src: url(\"" +
      std::string(kSiteFontName) +
      "\") format(\"truetype\"); }\n"
      "html, body { margin: 0; padding: 0; background: #000; color: #aaa; }\n"
      "pre.screen { margin: 0; padding: 0; width: 720px; overflow: hidden;\n"
      "  font: 16px/16px \"Leaf437\", monospace; letter-spacing: 0; font-kerning: none;\n"
      "  font-variant-ligatures: none; text-rendering: optimizeSpeed;\n"
      "  color: #aaaaaa; background: #000000; white-space: pre; }\n"
      "pre.screen span, pre.screen a { font: inherit; }\n"
      "pre.screen a { color: inherit; text-decoration: none; }\n"
      "pre.screen a:focus-visible { outline: 1px dotted #ffffff; }\n"
      ".c { box-shadow: inset 0 -2px currentColor; }\n"
      ".k { animation: blink 0.54s step-end infinite; }\n"
      "@keyframes blink { 50% { color: transparent; } }\n"
      "@media (prefers-reduced-motion: reduce) { .k { animation: none; } }\n"
      ".hidden { position: absolute; width: 1px; height: 1px; overflow: hidden;\n"
      "  clip: rect(0 0 0 0); white-space: nowrap; }\n"
      "nav { width: 720px; padding: 16px 0; font: 16px/16px \"Leaf437\", monospace; color: #aaaaaa; }\n"
      "nav ul { margin: 0; padding: 0; list-style: none; }\n"
      "nav a { color: #55ffff; }\n"
      "nav a:focus-visible { outline: 1px dotted #ffffff; }\n";
  for (int i = 0; i < 16; ++i) css += ".f" + std::to_string(i) + " { color: " + CssColour(i) + "; }\n";
  // b8 to b15: the bright backgrounds of iCE art.
  for (int i = 0; i < 16; ++i) css += ".b" + std::to_string(i) + " { background: " + CssColour(i) + "; }\n";
  return css;
}

std::string ClassesOf(uint8_t attr, bool cursor, bool brightBackgrounds) {
  std::string classes;
  auto add = [&](const std::string& c) {
    if (!classes.empty()) classes += ' ';
    classes += c;
  };
  if ((attr & 15) != (kPlainAttribute & 15)) add("f" + std::to_string(attr & 15));
  const int background = (attr >> 4) & (brightBackgrounds ? 15 : 7);
  if (background) add("b" + std::to_string(background));
  if ((attr & 0x80) && !brightBackgrounds) add("k");
  if (cursor) add("c");
  return classes;
}

}  // namespace

std::string SafeFileName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char c : name) out += SafeChar(c) ? c : '_';
  // No hidden files, and nothing that means a directory.
  if (!out.empty() && out[0] == '.') out[0] = '_';
  if (out.empty()) out = "_";
  return out;
}

namespace {

// The entity that stands for c in HTML text and attribute values; nullptr
// when c stands for itself.
const char* HtmlEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (const char* entity = HtmlEntity(c)) {
      out += entity;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Cp437Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (const char* entity = HtmlEntity(c)) {
      out += entity;
    } else {
      out += Cp437ToUtf8(static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string ScreenPicture::RowText(int row) const {
  std::string s;
  if (row < 1 || row > Rows()) return s;
  for (int c = 0; c < Columns; ++c) s.push_back(static_cast<char>(Cells[static_cast<size_t>((row - 1) * Columns + c)].Ch));
  return s;
}

ScreenPicture PictureOf(const Screen& screen) {
  ScreenPicture p;
  p.Columns = screen.Columns();
  p.Cells = screen.ScrolledRows();
  const int scrolled = p.Rows();
  for (int r = 1; r <= screen.Rows(); ++r)
    for (int c = 1; c <= screen.Columns(); ++c) p.Cells.push_back(screen.At(r, c));
  p.CursorRow = scrolled + screen.CursorRow();
  p.CursorCol = screen.CursorCol();
  p.BrightBackgrounds = screen.BrightBackgrounds();
  return p;
}

std::string ScreenHtml(const ScreenPicture& picture, std::vector<ScreenLink> links) {
  std::sort(links.begin(), links.end(), [](const ScreenLink& a, const ScreenLink& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.FirstCol < b.FirstCol;
  });
  std::string html = "<pre class=\"screen\">";
  size_t nextLink = 0;
  const int columns = picture.Columns;
  for (int row = 1; row <= picture.Rows(); ++row) {
    if (row > 1) html += '\n';
    const Cell* cells = &picture.Cells[static_cast<size_t>((row - 1) * columns)];
    // Plain blanks at the end of a row add nothing to the picture.
    int last = columns;
    auto blank = [](const Cell& c) { return (c.Ch == ' ' || c.Ch == 0) && c.Attr == kPlainAttribute; };
    while (last > 0 && blank(cells[last - 1]) && !(row == picture.CursorRow && last == picture.CursorCol)) --last;
    // This row's links, cut to the row and to one another.
    std::vector<ScreenLink> rowLinks;
    while (nextLink < links.size() && links[nextLink].Row < row) ++nextLink;
    for (size_t i = nextLink; i < links.size() && links[i].Row == row; ++i) {
      ScreenLink l = links[i];
      l.FirstCol = std::max(l.FirstCol, rowLinks.empty() ? 1 : rowLinks.back().LastCol + 1);
      l.LastCol = std::min(l.LastCol, columns);
      if (l.FirstCol <= l.LastCol) rowLinks.push_back(l);
    }
    for (const ScreenLink& l : rowLinks) last = std::max(last, l.LastCol);

    size_t link = 0;
    bool inLink = false;
    std::string open;  // classes of the open span, if one is open
    bool spanOpen = false;
    auto closeSpan = [&] {
      if (spanOpen) html += "</span>";
      spanOpen = false;
    };
    for (int col = 1; col <= last; ++col) {
      if (inLink && col > rowLinks[link].LastCol) {
        closeSpan();
        html += "</a>";
        inLink = false;
        ++link;
      }
      if (!inLink && link < rowLinks.size() && col == rowLinks[link].FirstCol) {
        closeSpan();
        html += "<a href=\"" + HtmlEscape(rowLinks[link].Href) + "\"";
        if (rowLinks[link].Download) html += " download";
        html += ">";
        inLink = true;
      }
      const Cell& cell = cells[col - 1];
      const std::string classes =
          ClassesOf(cell.Attr, row == picture.CursorRow && col == picture.CursorCol, picture.BrightBackgrounds);
      if (!spanOpen || classes != open) {
        closeSpan();
        if (!classes.empty()) {
          html += "<span class=\"" + classes + "\">";
          spanOpen = true;
          open = classes;
        }
      }
      const unsigned char ch = cell.Ch;
      switch (ch) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        default: html += Cp437ToUtf8(ch); break;
      }
    }
    closeSpan();
    if (inLink) html += "</a>";
  }
  html += "</pre>\n";
  return html;
}

std::string_view SiteStyleSheet() {
  static const std::string css = BuildStyleSheet();
  return css;
}

std::string_view SiteFont() {
  return std::string_view(reinterpret_cast<const char*>(kCp437Ttf), kCp437TtfSize);
}

}  // namespace leaf
