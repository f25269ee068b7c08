// The requirement compiler and evaluator on arbitrary texts.
#include "CodeRequirement.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Only texts that compile are evaluated. Each is tried on a two-certificate chain and again with
// no certificates, so certificate lookups run both within and beyond a chain.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto requirement = CodeRequirement::compile(text);
    if (!requirement)
        return 0;
    CodeSigningInfo code;
    code.identifier = "com.quillfensoftware.trimwell";
    code.anchored = true;
    code.certificates = {{{"subject.OU", "K4W8R2P6ZJ"}}, {{"field.1.2.840.113635.100.6.2.6", ""}}};
    (void)requirement->isSatisfiedBy(code);
    code.certificates.clear();
    (void)requirement->isSatisfiedBy(code);
    return 0;
}
