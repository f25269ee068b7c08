#pragma once

#include "CodeSigningInfo.h"

#include <memory>
#include <optional>
#include <string_view>

// A compiled code requirement: the small part of the code-signing
// requirement language that the helper's checks are written in.
//
//   requirement := or-term
//   or-term     := and-term { "or" and-term }
//   and-term    := unary { "and" unary }
//   unary       := "!" unary | "(" or-term ")" | "always" | "never"
//                | "anchor" "apple" [ "generic" ]
//                | "identifier" [ "=" ] string
//                | "certificate" position "[" field "]" [ "=" string | "exists" ]
//   position    := "leaf" | "root" | integer (negative counts from the root)
//
// Comments (/* ... */ and // to the end of the line) are blank space; a
// certificate field without a match means "exists". "anchor apple generic"
// holds for anchored code; plain "anchor apple" (the platform vendor's own
// code) never holds here. Anything outside this grammar fails to compile.
class CodeRequirement {
  public:
    static std::optional<CodeRequirement> compile(std::string_view text);

    bool isSatisfiedBy(const CodeSigningInfo& code) const;

    struct Node;

    CodeRequirement(CodeRequirement&&) noexcept;
    CodeRequirement& operator=(CodeRequirement&&) noexcept;
    ~CodeRequirement();

  private:
    explicit CodeRequirement(std::unique_ptr<Node> root);
    std::unique_ptr<Node> m_root;
};

// Compiles `text` and checks `code` against it; a text that does not
// compile is not satisfied.
bool satisfiesRequirement(const CodeSigningInfo& code, std::string_view text);
