// The product's own addresses, kept in one place: the pages the menu opens, the support
// mail address, and the user's guide that Help opens, a page installed beside the program.
#pragma once

namespace kv::product {

inline constexpr const char* kName = "Kestrova";
inline constexpr const char* kMaker = "Orvalle Studio";
inline constexpr const char* kGuideFile = "guide.html";
inline constexpr const char* kProductUrl = "https://www.orvalle.example/kestrova/";
inline constexpr const char* kSupportMail = "mailto:support@orvalle.example";
inline constexpr const char* kTwitterUrl = "https://twitter.com/orvallestudio";

} // namespace kv::product
