#pragma once
// leafbind's "web" job: a magazine, a publication or a directory of them
// written out as a static web site that a reader walks as a caller walks
// the door. Every screen is the door's own: the browser draws it on an
// in-memory local screen, answered key by key, and the screen's cells
// become text in HTML (code page 437 glyphs as Unicode, the PC colours,
// a font made from the local screen's own glyphs). Each article's file and
// the gathered magazine lie beside the pages as downloads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "shared/foundation.h"

namespace leaf {

// The job: source is a .MAG, a .PUB or a directory holding them (found in
// any case), destination the site's directory (made when missing, never
// the current directory, one that holds the sources, or the temporary
// directory). Every failure ends the run through StopWithError.
void BuildWebSite(Foundation& f, const std::string& source, const std::string& destination);

// A name from an archive or a record as a file name of the site: only its
// last component, only letters, digits, "-", "_" and "."; no leading dot;
// never empty, "." or "..".
std::string SafeFileName(std::string_view name);
// Text for HTML (UTF-8 in, "&", "<", ">", '"' and "'" escaped).
std::string HtmlEscape(std::string_view text);
// Code page 437 text as escaped UTF-8 (every byte its screen glyph).
std::string Cp437Html(std::string_view text);

// A screen as the walk found it: the rows that scrolled away first, then
// the screen's own rows; Columns cells a row.
struct ScreenPicture {
  int Columns = 80;
  std::vector<Cell> Cells;
  int CursorRow = 0, CursorCol = 0;  // 1-based in Cells' rows; 0: no cursor
  // Bit 7 is a bright background, not blink (iCE art on the screen).
  bool BrightBackgrounds = false;
  int Rows() const { return Columns > 0 ? static_cast<int>(Cells.size()) / Columns : 0; }
  std::string RowText(int row) const;  // the characters of a row
};
ScreenPicture PictureOf(const Screen& screen);

// A link over cells FirstCol..LastCol of one row (1-based, inclusive).
struct ScreenLink {
  int Row = 0, FirstCol = 0, LastCol = 0;
  std::string Href;
  bool Download = false;
};
// The picture as the <pre> of a page: one line per row, runs of one
// attribute in spans (classes f0-f15, b0-b7, k for blinking, c for the
// cursor's cell), the links as anchors.
std::string ScreenHtml(const ScreenPicture& picture, std::vector<ScreenLink> links);

// The style sheet and the font every site carries.
std::string_view SiteStyleSheet();
std::string_view SiteFont();
inline constexpr const char* kSiteStyleSheetName = "leafbind.css";
inline constexpr const char* kSiteFontName = "cp437-9x16.ttf";

}  // namespace leaf
