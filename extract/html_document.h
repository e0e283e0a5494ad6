#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tarnwick {

// What a parse of one page may take. A page's text is already held to the page cap; these bound
// what the parser builds from it, which may be many times the text (a node for every tag).
struct HtmlLimits {
  // The most UTF-8 bytes of a page that are parsed; the rest is not looked at.
  size_t maxInputBytes = size_t{16} << 20;
  // The most bytes the parser's tree and its working data may take at once (a page of 512 KiB
  // takes 5 to 8 MiB). A page that needs more is parsed again with half its length, and so on,
  // until what is parsed fits.
  size_t maxTreeBytes = size_t{128} << 20;
};

// The elements the picture finder looks at; every other element is Other.
enum class HtmlTag : uint8_t {
  kOther,
  kA,
  kBase,
  kImg,
  kLink,
  kMeta,
  kNoscript,
  kPicture,
  kSource,
  kSvgImage,  // <image> of an inline <svg>
  kTitle,
  kVideo,
};

// One element of a parsed page, as a view: valid while its HtmlDocument lives. A default one
// (or one past the last sibling) is not Valid().
class HtmlElement {
 public:
  HtmlElement() = default;

  bool Valid() const { return node_ != nullptr; }
  HtmlTag Tag() const;
  // The value of the attribute (names are lower case, as the parser gives them), with character
  // references decoded, UTF-8; empty when the element has none.
  std::string_view Attribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const;
  // Where the element's start tag begins in the parsed UTF-8 text; elements the parser made up
  // (an implied <body>, a formatting element opened again) give where it made them.
  size_t SourceOffset() const;
  // The text of the element's own text children, joined (for <title>).
  std::string Text() const;

  HtmlElement Parent() const;
  HtmlElement FirstChild() const;   // the first child that is an element
  HtmlElement NextSibling() const;  // the next sibling that is an element
  HtmlElement PreviousSibling() const;

 private:
  friend class HtmlDocument;
  explicit HtmlElement(const void* node) : node_(node) {}
  const void* node_ = nullptr;  // the parser's node, never seen outside html_document.cpp
};

// Visits the elements of a document in tree order. Enter answers whether to visit the
// element's children; Leave follows the children of every element entered (also when they were
// skipped).
class HtmlVisitor {
 public:
  virtual ~HtmlVisitor() = default;
  virtual bool Enter(const HtmlElement& element) = 0;
  virtual void Leave(const HtmlElement& element) { (void)element; }
};

// A page parsed as a browser parses it (the HTML5 tree builder: implied elements, misnested
// tags, comments, scripts and styles as browsers read them). Parse once, then walk as often as
// needed. The contents of <template>, <script> and <style> hold no elements.
class HtmlDocument {
 public:
  // Parses utf8 (invalid bytes read as U+FFFD) within limits. A page longer than
  // limits.maxInputBytes, or whose tree does not fit limits.maxTreeBytes, is parsed only as far
  // as it fits (Cut() then tells so; the cut falls at a character boundary). A page of which not
  // even the first 4 KiB fit is not parsed at all: the document is then empty and Cut().
  explicit HtmlDocument(std::string_view utf8, const HtmlLimits& limits = {});
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  // The <html> element; not Valid() for an empty document.
  HtmlElement Root() const;
  bool Cut() const { return cut_; }
  // How many bytes of the input were parsed.
  size_t ParsedBytes() const { return parsedBytes_; }
  // The most bytes the parser held at once, for the last parse tried.
  size_t PeakTreeBytes() const;

  // Visits the elements below Root() and Root() itself, in tree order, without recursion (any
  // depth of nesting is fine).
  void Walk(HtmlVisitor& visitor) const;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
  bool cut_ = false;
  size_t parsedBytes_ = 0;
};

}  // namespace tarnwick
