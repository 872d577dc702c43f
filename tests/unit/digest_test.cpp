// The one digest type: known values of both algorithms, and the same digest whether the bytes
// come at once or in pieces of any size.
#include "core/digest.h"

#include <gtest/gtest.h>

namespace {

using vk::crypto::Algorithm;
using vk::crypto::Digest;

TEST(Digest, KnownValuesOneShotAndStreamedAlike) {
    struct Case {
        Algorithm a;
        std::string input, hex;
    };
    const std::string million(1000000, 'a');
    // The explicit length of the zero-byte input matters: a string built from the bare literal
    // would stop at the first zero and repeat the empty case.
    const std::vector<Case> cases = {
        {Algorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Algorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Algorithm::md5, million, "7707d6ae4e027c70eea2a935c2296f21"},
        {Algorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Algorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Algorithm::sha256, std::string("\0\xff", 2),
         "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
        {Algorithm::sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 8) + " (" + std::to_string(c.input.size()) + " bytes)");
        EXPECT_EQ(Digest::hex_of(c.a, c.input), c.hex);
        // Two hex digits stand for one byte, so an MD5 value of 32 digits asks for 16 raw bytes
        // and a SHA-256 value of 64 for 32.
        EXPECT_EQ(Digest::bytes_of(c.a, c.input).size(), c.hex.size() / 2);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            Digest d(c.a);
            // substr shortens the last piece: a million bytes in pieces of 4096 make 244 full ones
            // and one of 576. For empty input no update happens, so hex() is asked of an untouched
            // digest.
            for (std::size_t i = 0; i < c.input.size(); i += piece)
                d.update(std::string_view(c.input).substr(i, piece));
            EXPECT_EQ(d.hex(), c.hex) << "in pieces of " << piece;
        }
    }
}

}  // namespace
