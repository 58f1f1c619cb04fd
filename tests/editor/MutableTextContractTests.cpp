/*
 * Runs the MutableTextContract suite on AttributedStringText, an adaptor that edits an
 * AttributedString in place.
 */
#include "MutableTextContract.h"

namespace EditorTest {


// The value implementation: an AttributedString owned by the holder.
struct AttributedStringFactory {
    struct Holder {
        AttributedString value;
        // Bound to `value`, which therefore has to be declared first.
        AttributedStringText adaptor{value};
        MutableAttributedText &text() { return adaptor; }
    };
    struct HolderPtr {
        // On the heap, so that moving a HolderPtr leaves the value where the adaptor expects it.
        std::unique_ptr<Holder> holder;
        MutableAttributedText &text() { return holder->text(); }
    };
    HolderPtr make(const AttributedString &s)
    {
        auto h = std::make_unique<Holder>();
        h->value = s;
        return HolderPtr{std::move(h)};
    }
};

using Implementations = ::testing::Types<AttributedStringFactory>;
INSTANTIATE_TYPED_TEST_SUITE_P(AttributedString, MutableTextContract, Implementations);

}  // namespace EditorTest
