#pragma once
// The plain rendition of an HTML text that an e-mail carries beside its
// HTML: markup, comments and the document head dropped; paragraph,
// line-break and division tags as line breaks; white space collapsed;
// character references resolved; the text's bytes read through the
// character set a meta tag of the head names (Windows-1252 until one does).
//
// The text is taken as the e-mail object holds it: each character up to
// U+00FF stands for one byte of the document and goes through the chosen
// character set; a character above U+00FF is already what it means and is
// kept as it is.
//
// Any thread.

#include <string>
#include <string_view>

namespace norvane {

std::u16string HtmlToText(std::u16string_view html);

}  // namespace norvane
