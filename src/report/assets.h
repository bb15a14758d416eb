// The files a report page inlines, embedded into the program when it is
// built (see cmake/report_embed.cmake): uPlot's minified script and
// stylesheet, and the page's own script and stylesheet.
#pragma once

#include <string_view>

namespace olbek::report::assets {

extern const std::string_view kUplotJs;
extern const std::string_view kUplotCss;
extern const std::string_view kPageJs;
extern const std::string_view kPageCss;
extern const std::string_view kFleetJs;  // the unit table: sorting, filtering, a unit opened

}  // namespace olbek::report::assets
