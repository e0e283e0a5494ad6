#include "extract/html_document.h"

#include <gumbo.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// What each block the parser takes counts against the budget beside its own bytes: about what
// a block of its own from malloc would cost. Budgets and the peak are counted this way however
// the arena lays the blocks out.
constexpr size_t kBlockCost = 32;

// Blocks up to this size are cut from the arena's chunks and reused through free lists, one for
// each multiple of kGrain; larger ones come from malloc one by one. The parser's blocks are
// nearly all small (a node, an attribute, a name, a short text), and a malloc block of their
// own, with the list links that free them all at once, took more than the block itself.
constexpr size_t kGrain = alignof(void*);
constexpr size_t kMaxSmall = 512;
constexpr size_t kFirstChunk = size_t{64} << 10;
constexpr size_t kLargestChunk = size_t{1} << 20;

// Each block's payload follows the word that holds its size. The parser is plain C and keeps
// nothing in a block that needs more than a pointer's alignment.
using SizeWord = size_t;
static_assert(sizeof(SizeWord) % kGrain == 0);

// A large block from malloc, linked so that all of them can be freed at once; its size word
// ends the header.
struct LargeHeader {
  LargeHeader* prev;
  LargeHeader* next;
  SizeWord size;
};
static_assert(sizeof(LargeHeader) % kGrain == 0);

// A chunk the small blocks are cut from: the chunks of an arena form a list. Chunks are mapped
// on their own, not taken from malloc, so that the memory of a large tree goes back to the
// system with its document instead of staying behind as free room of the process's heap.
struct ChunkHeader {
  ChunkHeader* next;
  size_t size;
};

// The parser's memory for one parse. Allocate leaves the parse by longjmp when the budget is
// spent (or no memory is left): the parser is plain C, so nothing between the two needs unwinding,
// and its blocks are all in the arena. Freeing the arena (after a parse that ran out of room,
// which leaves the parser's own bookkeeping behind, and when the document goes) frees the tree
// without walking it.
struct Arena {
  LargeHeader large{&large, &large, 0};
  ChunkHeader* chunks = nullptr;
  char* next = nullptr;  // the unused end of the newest chunk
  char* end = nullptr;
  size_t nextChunk = kFirstChunk;
  std::array<void*, kMaxSmall / kGrain + 1> freeLists{};  // by size in grains
  size_t used = 0;
  size_t peak = 0;
  size_t budget = 0;
  std::jmp_buf* outOfRoom = nullptr;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { FreeAll(); }

  void FreeAll() {
    LargeHeader* block = large.next;
    while (block != &large) {
      LargeHeader* following = block->next;
      std::free(block);
      block = following;
    }
    large.next = large.prev = &large;
    while (chunks != nullptr) {
      ChunkHeader* following = chunks->next;
      munmap(chunks, chunks->size);
      chunks = following;
    }
    next = end = nullptr;
    nextChunk = kFirstChunk;
    freeLists.fill(nullptr);
    used = 0;
  }

  // A small block of grains * kGrain bytes with its size word; null when no chunk can be mapped.
  SizeWord* TakeSmall(size_t grains) {
    void*& list = freeLists[grains];
    if (list != nullptr) {
      auto* word = static_cast<SizeWord*>(list);
      list = *static_cast<void**>(static_cast<void*>(word + 1));
      return word;
    }
    const size_t whole = sizeof(SizeWord) + grains * kGrain;
    if (static_cast<size_t>(end - next) < whole) {
      const size_t size = nextChunk;
      void* mapped =
          mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) {
        return nullptr;
      }
      auto* chunk = static_cast<ChunkHeader*>(mapped);
      chunk->next = chunks;
      chunk->size = size;
      chunks = chunk;
      next = reinterpret_cast<char*>(chunk) + sizeof(ChunkHeader);
      end = reinterpret_cast<char*>(chunk) + size;
      nextChunk = std::min(nextChunk * 2, kLargestChunk);
    }
    auto* word = reinterpret_cast<SizeWord*>(next);
    next += whole;
    return word;
  }
};
static_assert(sizeof(ChunkHeader) % kGrain == 0);
static_assert(kFirstChunk > sizeof(ChunkHeader) + sizeof(SizeWord) + kMaxSmall);

void* Allocate(void* userdata, size_t size) {
  auto* arena = static_cast<Arena*>(userdata);
  const size_t whole = size + kBlockCost;
  if (whole < size || arena->budget - arena->used < whole) {
    std::longjmp(*arena->outOfRoom, 1);
  }
  SizeWord* word = nullptr;
  if (size <= kMaxSmall) {
    word = arena->TakeSmall(size == 0 ? 1 : (size + kGrain - 1) / kGrain);
  } else if (auto* block = static_cast<LargeHeader*>(std::malloc(sizeof(LargeHeader) + size))) {
    block->prev = &arena->large;
    block->next = arena->large.next;
    arena->large.next->prev = block;
    arena->large.next = block;
    word = &block->size;
  }
  if (word == nullptr) {
    std::longjmp(*arena->outOfRoom, 1);
  }
  *word = size;
  arena->used += whole;
  if (arena->used > arena->peak) {
    arena->peak = arena->used;
  }
  return word + 1;
}

void Deallocate(void* userdata, void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  auto* arena = static_cast<Arena*>(userdata);
  SizeWord* word = static_cast<SizeWord*>(pointer) - 1;
  const size_t size = *word;
  arena->used -= size + kBlockCost;
  if (size <= kMaxSmall) {
    void*& list = arena->freeLists[size == 0 ? 1 : (size + kGrain - 1) / kGrain];
    *static_cast<void**>(pointer) = list;
    list = word;
    return;
  }
  auto* block =
      reinterpret_cast<LargeHeader*>(reinterpret_cast<char*>(word) - offsetof(LargeHeader, size));
  block->prev->next = block->next;
  block->next->prev = block->prev;
  std::free(block);
}

// One parse of input within arena's budget; null when it ran out of room (the arena is then
// emptied). No object with a destructor lives in this frame across the parse.
GumboOutput* ParseWithin(Arena& arena, const char* input, size_t length) {
  std::jmp_buf outOfRoom;
  arena.outOfRoom = &outOfRoom;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Allocate;
  options.deallocator = &Deallocate;
  options.userdata = &arena;
  options.max_errors = 0;  // parse errors are not kept
  if (setjmp(outOfRoom) != 0) {
    arena.outOfRoom = nullptr;
    arena.FreeAll();
    return nullptr;
  }
  GumboOutput* output = gumbo_parse_with_options(&options, input, length);
  arena.outOfRoom = nullptr;
  return output;
}

// The length of the longest prefix of text of at most length bytes that ends at a character
// boundary.
size_t CharacterPrefix(std::string_view text, size_t length) {
  if (length >= text.size()) {
    return text.size();
  }
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  return length;
}

constexpr size_t kSmallestCut = 4096;

const GumboNode* NodeOf(const void* node) {
  return static_cast<const GumboNode*>(node);
}

bool IsElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') {
      x = static_cast<char>(x - 'A' + 'a');
    }
    if (y >= 'A' && y <= 'Z') {
      y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

// The name of an element the parser does not know, from its start tag ("<picture ...>").
std::string_view UnknownTagName(const GumboElement& element) {
  GumboStringPiece name = element.original_tag;
  if (name.data == nullptr || name.length == 0) {
    return {};
  }
  gumbo_tag_from_original_text(&name);
  return {name.data, name.length};
}

// The element children of node (an element or the document).
const GumboVector* ChildrenOf(const GumboNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT) {
    return &node->v.element.children;
  }
  if (node->type == GUMBO_NODE_DOCUMENT) {
    return &node->v.document.children;
  }
  return nullptr;
}

// The first element among children at or after index (forward) or at or before it.
const GumboNode* ElementAt(const GumboVector* children, size_t index, bool forward) {
  if (children == nullptr) {
    return nullptr;
  }
  while (index < children->length) {
    const auto* child = static_cast<const GumboNode*>(children->data[index]);
    if (IsElement(child)) {
      return child;
    }
    if (!forward) {
      if (index == 0) {
        return nullptr;
      }
      --index;
    } else {
      ++index;
    }
  }
  return nullptr;
}

// Whether the walk goes below this element: <template> contents are inert, and scripts and
// styles hold only text.
bool WalkChildren(const GumboNode* node) {
  const GumboTag tag = node->v.element.tag;
  return tag != GUMBO_TAG_TEMPLATE && tag != GUMBO_TAG_SCRIPT && tag != GUMBO_TAG_STYLE;
}

}  // namespace

struct HtmlDocument::Tree {
  Arena arena;
  GumboOutput* output = nullptr;
};

HtmlDocument::HtmlDocument(std::string_view utf8, const HtmlLimits& limits)
    : tree_(std::make_unique<Tree>()) {
  size_t length = CharacterPrefix(utf8, limits.maxInputBytes);
  cut_ = length < utf8.size();
  tree_->arena.budget = limits.maxTreeBytes;
  for (;;) {
    tree_->arena.peak = 0;
    tree_->output = ParseWithin(tree_->arena, utf8.data(), length);
    if (tree_->output != nullptr) {
      parsedBytes_ = length;
      return;
    }
    cut_ = true;
    if (length <= kSmallestCut) {
      return;
    }
    length = CharacterPrefix(utf8, length / 2 > kSmallestCut ? length / 2 : kSmallestCut);
  }
}

HtmlDocument::~HtmlDocument() = default;

size_t HtmlDocument::PeakTreeBytes() const {
  return tree_->arena.peak;
}

HtmlElement HtmlDocument::Root() const {
  if (tree_->output == nullptr || tree_->output->root == nullptr ||
      !IsElement(tree_->output->root)) {
    return {};
  }
  return HtmlElement(tree_->output->root);
}

void HtmlDocument::Walk(HtmlVisitor& visitor) const {
  const HtmlElement root = Root();
  if (!root.Valid()) {
    return;
  }
  // Each entry: an entered element and the index of its next child to look at.
  struct Frame {
    const GumboNode* node;
    size_t next;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const GumboNode* node) {
    if (visitor.Enter(HtmlElement(node)) && WalkChildren(node)) {
      stack.push_back({node, 0});
    } else {
      visitor.Leave(HtmlElement(node));
    }
  };
  enter(NodeOf(root.node_));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const GumboVector& children = frame.node->v.element.children;
    if (frame.next >= children.length) {
      const GumboNode* done = frame.node;
      stack.pop_back();
      visitor.Leave(HtmlElement(done));
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
    if (IsElement(child)) {
      enter(child);  // may grow the stack: frame is not used after this
    }
  }
}

HtmlTag HtmlElement::Tag() const {
  const GumboElement& element = NodeOf(node_)->v.element;
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) {
    return element.tag_namespace == GUMBO_NAMESPACE_SVG && element.tag == GUMBO_TAG_IMAGE
               ? HtmlTag::kSvgImage
               : HtmlTag::kOther;
  }
  switch (element.tag) {
    case GUMBO_TAG_A:
      return HtmlTag::kA;
    case GUMBO_TAG_BASE:
      return HtmlTag::kBase;
    case GUMBO_TAG_IMG:
      return HtmlTag::kImg;
    case GUMBO_TAG_LINK:
      return HtmlTag::kLink;
    case GUMBO_TAG_META:
      return HtmlTag::kMeta;
    case GUMBO_TAG_NOSCRIPT:
      return HtmlTag::kNoscript;
    case GUMBO_TAG_SOURCE:
      return HtmlTag::kSource;
    case GUMBO_TAG_TITLE:
      return HtmlTag::kTitle;
    case GUMBO_TAG_VIDEO:
      return HtmlTag::kVideo;
    case GUMBO_TAG_UNKNOWN:
      return EqualsIgnoringCase(UnknownTagName(element), "picture") ? HtmlTag::kPicture
                                                                    : HtmlTag::kOther;
    default:
      return HtmlTag::kOther;
  }
}

std::string_view HtmlElement::Attribute(std::string_view name) const {
  const GumboVector& attributes = NodeOf(node_)->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (std::string_view(attribute->name) == name) {
      return attribute->value;
    }
  }
  return {};
}

bool HtmlElement::HasAttribute(std::string_view name) const {
  const GumboVector& attributes = NodeOf(node_)->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (std::string_view(attribute->name) == name) {
      return true;
    }
  }
  return false;
}

size_t HtmlElement::SourceOffset() const {
  return NodeOf(node_)->v.element.start_pos.offset;
}

std::string HtmlElement::Text() const {
  std::string text;
  const GumboVector& children = NodeOf(node_)->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
        child->type == GUMBO_NODE_CDATA) {
      text += child->v.text.text;
    }
  }
  return text;
}

HtmlElement HtmlElement::Parent() const {
  const GumboNode* parent = NodeOf(node_)->parent;
  return parent != nullptr && IsElement(parent) ? HtmlElement(parent) : HtmlElement();
}

HtmlElement HtmlElement::FirstChild() const {
  return HtmlElement(ElementAt(&NodeOf(node_)->v.element.children, 0, true));
}

HtmlElement HtmlElement::NextSibling() const {
  const GumboNode* node = NodeOf(node_);
  if (node->parent == nullptr) {
    return {};
  }
  return HtmlElement(ElementAt(ChildrenOf(node->parent), node->index_within_parent + 1, true));
}

HtmlElement HtmlElement::PreviousSibling() const {
  const GumboNode* node = NodeOf(node_);
  if (node->parent == nullptr || node->index_within_parent == 0) {
    return {};
  }
  return HtmlElement(ElementAt(ChildrenOf(node->parent), node->index_within_parent - 1, false));
}

}  // namespace tarnwick
