/*
 * Compiles requirement text in three stages. tokenize splits the text into tokens ending with an
 * End token, Parser builds a Node tree by recursive descent with one function per grammar level,
 * and evaluate walks that tree against a CodeSigningInfo. A failure at any stage yields no
 * CodeRequirement, so compile only builds one with a root. The parser caps nesting depth and node
 * count, which also bounds how deep evaluate recurses. satisfiesRequirement compiles its text
 * again on every call.
 */
#include "CodeRequirement.h"

#include <charconv>
#include <string>
#include <vector>

struct CodeRequirement::Node {
    enum class Kind { Or, And, Not, Always, Never, AnchorAppleGeneric, AnchorApple, Identifier, Certificate };
    Kind kind = Kind::Never;
    std::unique_ptr<Node> left, right; // Or, And: both; Not: left
    std::string text;                  // Identifier: the identifier; Certificate: the field
    bool hasValue = false;             // Certificate: compare with `value` (else exists)
    std::string value;
    long position = 0; // Certificate: index from the leaf, or from the root when negative
    // With fromRoot set, position counts back from the chain length: root is 1, which selects the
    // last certificate.
    bool fromRoot = false;
};

namespace {

using Node = CodeRequirement::Node;

struct Token {
    enum class Type { Word, String, Symbol, End };
    Type type = Type::End;
    std::string text;
};

// Splits the text into words, quoted strings and the symbols ( ) [ ] = !.
// Comments vanish. None on an unterminated string or comment, or a stray
// character.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    // Word characters include '.', '-', '_' and '*', so com.example.app and -1 are each a single
    // Word. This is how parseCertificate receives a negative position.
    auto isWordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_' || c == '*';
    };
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (s.substr(i, 2) == "/*") {
            std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos)
                return std::nullopt;
            i = end + 2;
        } else if (s.substr(i, 2) == "//") {
            std::size_t end = s.find('\n', i);
            // A line comment that runs to the end of the text simply ends the scan.
            i = end == std::string_view::npos ? s.size() : end + 1;
        } else if (c == '"') {
            Token t{Token::Type::String, {}};
            ++i;
            for (;;) {
                if (i >= s.size())
                    return std::nullopt;
                if (s[i] == '"')
                    break;
                if (s[i] == '\\') {
                    if (++i >= s.size())
                        return std::nullopt;
                }
                t.text += s[i++];
            }
            ++i;
            tokens.push_back(std::move(t));
        } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '=' || c == '!') {
            tokens.push_back({Token::Type::Symbol, std::string(1, c)});
            ++i;
        } else if (isWordChar(c)) {
            std::size_t start = i;
            while (i < s.size() && isWordChar(s[i]))
                ++i;
            tokens.push_back({Token::Type::Word, std::string(s.substr(start, i - start))});
        } else {
            return std::nullopt;
        }
    }
    // The End token is always last, which lets Parser's peek and next index without a bounds
    // check.
    tokens.push_back({Token::Type::End, {}});
    return tokens;
}

class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    std::unique_ptr<Node> parseAll() {
        auto root = parseOr();
        // Tokens left over after a complete expression, as in "always )", make the whole text
        // fail.
        if (!root || peek().type != Token::Type::End)
            return nullptr;
        return root;
    }

  private:
    // Deep nesting is refused rather than risked on the stack.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 512;

    const Token& peek() const { return m_tokens[m_index]; }
    // next never moves past the last token, so repeated calls at the end keep returning End.
    const Token& next() { return m_tokens[m_index < m_tokens.size() - 1 ? m_index++ : m_index]; }
    bool isWord(const char* word) const { return peek().type == Token::Type::Word && peek().text == word; }
    bool isSymbol(const char* symbol) const {
        return peek().type == Token::Type::Symbol && peek().text == symbol;
    }

    std::unique_ptr<Node> make(Node::Kind kind) {
        // Long chains would make evaluation recurse as deep as they are long.
        if (++m_nodes > kMaxNodes)
            return nullptr;
        auto node = std::make_unique<Node>();
        node->kind = kind;
        return node;
    }

    std::unique_ptr<Node> parseOr() {
        // m_depth is not decremented on failure paths. This is harmless because any null result
        // aborts the whole parse.
        if (++m_depth > kMaxDepth)
            return nullptr;
        auto left = parseAnd();
        // Loops instead of recursing, so "a or b or c" builds the left-nested tree ((a or b) or c)
        // without growing the depth.
        while (left && isWord("or")) {
            next();
            auto right = parseAnd();
            if (!right)
                return nullptr;
            auto node = make(Node::Kind::Or);
            if (!node)
                return nullptr;
            node->left = std::move(left);
            node->right = std::move(right);
            left = std::move(node);
        }
        --m_depth;
        return left;
    }

    std::unique_ptr<Node> parseAnd() {
        auto left = parseUnary();
        // and binds tighter than or, because parseOr's operands are whole and-terms. So "a or b
        // and c" parses as a or (b and c).
        while (left && isWord("and")) {
            next();
            auto right = parseUnary();
            if (!right)
                return nullptr;
            auto node = make(Node::Kind::And);
            if (!node)
                return nullptr;
            node->left = std::move(left);
            node->right = std::move(right);
            left = std::move(node);
        }
        return left;
    }

    // A string operand: quoted, or a bare word such as com.example.app.
    std::optional<std::string> parseString() {
        // A Word is accepted too, so keywords stay usable as operands: identifier and compiles
        // with the text "and".
        if (peek().type == Token::Type::String || peek().type == Token::Type::Word)
            return next().text;
        return std::nullopt;
    }

    std::unique_ptr<Node> parseUnary() {
        if (++m_depth > kMaxDepth)
            return nullptr;
        std::unique_ptr<Node> node;
        // Each ! recurses through parseUnary and raises m_depth, so a run of about 64 ! fails to
        // compile.
        if (isSymbol("!")) {
            next();
            auto operand = parseUnary();
            if (operand) {
                node = make(Node::Kind::Not);
                if (node)
                    node->left = std::move(operand);
            }
        } else if (isSymbol("(")) {
            next();
            node = parseOr();
            if (node && isSymbol(")"))
                next();
            else
                node = nullptr;
        } else if (isWord("always")) {
            next();
            node = make(Node::Kind::Always);
        } else if (isWord("never")) {
            next();
            node = make(Node::Kind::Never);
        } else if (isWord("anchor")) {
            // "anchor" not followed by "apple" leaves node null, so the text fails.
            next();
            if (isWord("apple")) {
                next();
                if (isWord("generic")) {
                    next();
                    node = make(Node::Kind::AnchorAppleGeneric);
                } else {
                    node = make(Node::Kind::AnchorApple);
                }
            }
        } else if (isWord("identifier")) {
            next();
            // The "=" is optional: identifier com.example.app and identifier = "com.example.app"
            // compile to the same node.
            if (isSymbol("="))
                next();
            if (auto s = parseString()) {
                node = make(Node::Kind::Identifier);
                if (node)
                    node->text = *s;
            }
        } else if (isWord("certificate") || isWord("cert")) {
            next();
            node = parseCertificate();
        }
        --m_depth;
        return node;
    }

    std::unique_ptr<Node> parseCertificate() {
        // The node is made first, so it counts toward kMaxNodes even when the rest of the
        // certificate clause fails.
        auto node = make(Node::Kind::Certificate);
        if (!node || peek().type != Token::Type::Word)
            return nullptr;
        std::string position = next().text;
        if (position == "leaf") {
            node->position = 0;
        } else if (position == "root") {
            // Stored as position 1 from the root, which evaluate turns into count - 1, the last
            // certificate in the chain.
            node->position = 1;
            node->fromRoot = true;
        } else {
            long n = 0;
            auto [end, ec] = std::from_chars(position.data(), position.data() + position.size(), n);
            if (ec != std::errc() || end != position.data() + position.size())
                return nullptr;
            // For example, "-1" gives fromRoot with position 1, the same as root, and "2" gives
            // the third certificate from the leaf. "-0" parses as 0 with fromRoot unset, so it
            // means the leaf. "+1" fails because from_chars rejects the sign.
            node->fromRoot = n < 0;
            node->position = n < 0 ? -n : n;
        }
        if (!isSymbol("["))
            return nullptr;
        next();
        if (peek().type != Token::Type::Word)
            return nullptr;
        node->text = next().text;
        if (!isSymbol("]"))
            return nullptr;
        next();
        // With neither "=" nor "exists", hasValue stays false and the clause tests only that the
        // field exists.
        if (isSymbol("=")) {
            next();
            auto value = parseString();
            if (!value)
                return nullptr;
            node->hasValue = true;
            node->value = *value;
        } else if (isWord("exists")) {
            next();
        }
        return node;
    }

    std::vector<Token> m_tokens;
    std::size_t m_index = 0;
    int m_depth = 0;
    int m_nodes = 0;
};

// Relies on the parser always giving Or and And both children and Not a left child.
bool evaluate(const Node& node, const CodeSigningInfo& code) {
    switch (node.kind) {
    case Node::Kind::Or:
        return evaluate(*node.left, code) || evaluate(*node.right, code);
    case Node::Kind::And:
        return evaluate(*node.left, code) && evaluate(*node.right, code);
    case Node::Kind::Not:
        return !evaluate(*node.left, code);
    case Node::Kind::Always:
        return true;
    case Node::Kind::Never:
    case Node::Kind::AnchorApple:
        return false;
    case Node::Kind::AnchorAppleGeneric:
        return code.anchored;
    case Node::Kind::Identifier:
        return code.identifier == node.text;
    case Node::Kind::Certificate: {
        const auto count = static_cast<long>(code.certificates.size());
        // For example, with three certificates: root (1 from root) gives index 2, 3 from root
        // gives index 0 (the leaf), and 4 from root gives -1 and fails.
        long index = node.fromRoot ? count - node.position : node.position;
        if (index < 0 || index >= count)
            return false;
        const auto& fields = code.certificates[static_cast<std::size_t>(index)];
        auto it = fields.find(node.text);
        if (it == fields.end())
            return false;
        // An existence test passes for any stored text, including the empty text that fromRecord
        // stores for a true boolean.
        return !node.hasValue || it->second == node.value;
    }
    }
    // Reached only for a kind outside the enumeration.
    return false;
}

} // namespace

CodeRequirement::CodeRequirement(std::unique_ptr<Node> root) : m_root(std::move(root)) {}
CodeRequirement::CodeRequirement(CodeRequirement&&) noexcept = default;
CodeRequirement& CodeRequirement::operator=(CodeRequirement&&) noexcept = default;
CodeRequirement::~CodeRequirement() = default;

std::optional<CodeRequirement> CodeRequirement::compile(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens)
        return std::nullopt;
    auto root = Parser(std::move(*tokens)).parseAll();
    if (!root)
        return std::nullopt;
    // The constructor is private, and compile calls it only with a non-null root.
    return CodeRequirement(std::move(root));
}

bool CodeRequirement::isSatisfiedBy(const CodeSigningInfo& code) const {
    return evaluate(*m_root, code);
}

bool satisfiesRequirement(const CodeSigningInfo& code, std::string_view text) {
    auto requirement = CodeRequirement::compile(text);
    // A text that does not compile answers false, so a mistyped requirement denies rather than
    // allows.
    return requirement && requirement->isSatisfiedBy(code);
}
