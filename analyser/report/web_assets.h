// The page's files from report/web/, embedded at build time (embed.cmake),
// each with the SHA-256 of its bytes in hex for the page's
// Content-Security-Policy.
#pragma once

#include <string_view>

namespace report::assets {

std::string_view page_html();
std::string_view page_css();
std::string_view page_filter_js();  // the filter language, before page_js()
std::string_view page_js();
std::string_view page_css_sha256();
std::string_view page_filter_js_sha256();
std::string_view page_js_sha256();

}  // namespace report::assets
