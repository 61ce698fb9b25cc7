// The product's own addresses, kept in one place: the pages Help and the menu open and
// the support mail address.
#pragma once

namespace kv::product {

inline constexpr const char* kName = "Kestrova";
inline constexpr const char* kMaker = "Orvalle Studio";
inline constexpr const char* kTutorialUrl = "https://www.orvalle.example/kestrova/tutorial.html";
inline constexpr const char* kProductUrl = "https://www.orvalle.example/kestrova/";
inline constexpr const char* kSupportMail = "mailto:support@orvalle.example";
inline constexpr const char* kTwitterUrl = "https://twitter.com/orvallestudio";

} // namespace kv::product
