// The drawable state: defaults, what each colouring setter writes and leaves, and copying.
#include <string>

#include <gtest/gtest.h>

#include <tavmar/renderer/state.h>

namespace {

using tq::State;
using tq::Vec4f;

// The tests only store and compare this address, so no texture or GL context is needed. It points
// at no object and must not be dereferenced.
const tq::Texture *fake_texture() {
    return reinterpret_cast<const tq::Texture *>(0x10);
}

TEST(State, Defaults) {
    const State s;
    EXPECT_TRUE(s.is_visible());
    EXPECT_FALSE(s.is_selected());
    EXPECT_EQ(s.coloring_method(), State::UNIFORM_COLOR);
    EXPECT_EQ(s.property_location(), State::VERTEX);
    EXPECT_EQ(s.property_name(), "uniform color");
    EXPECT_EQ(s.color(), Vec4f(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(s.back_color(), Vec4f(1, 0, 0, 1));
    EXPECT_TRUE(s.lighting());
    EXPECT_FALSE(s.lighting_two_sides());
    EXPECT_TRUE(s.distinct_back_color());
    EXPECT_TRUE(s.clamp_range());
    EXPECT_FLOAT_EQ(s.clamp_lower(), 0.05f);
    EXPECT_FLOAT_EQ(s.clamp_upper(), 0.05f);
    EXPECT_EQ(s.texture(), nullptr);
    EXPECT_FLOAT_EQ(s.texture_repeat(), 1.0f);
    EXPECT_FLOAT_EQ(s.texture_fractional_repeat(), 0.0f);
    EXPECT_FALSE(s.highlight());
    EXPECT_EQ(s.highlight_range(), std::make_pair(-1, -1));
    EXPECT_FALSE(s.plane_clip_discard_primitive());
    EXPECT_EQ(s.ssao_texture(), 0u);
}

// Each setter writes its own fields and leaves the others.
TEST(State, ColouringSetters) {
    State s;
    // Repeat 4 and fraction 0.5 differ from the defaults 1 and 0, so the reset by the scalar
    // setter below is visible.
    s.set_texture_coloring(State::HALFEDGE, "h:texcoord", fake_texture(), 4.0f, 0.5f);
    EXPECT_EQ(s.coloring_method(), State::TEXTURE);
    EXPECT_EQ(s.property_location(), State::HALFEDGE);
    EXPECT_FLOAT_EQ(s.texture_repeat(), 4.0f);
    // The null map replaces the fake texture set above, and both repeat values go back to 1 and 0
    // instead of carrying over.
    s.set_scalar_coloring(State::VERTEX, "v:height", nullptr, 0.1f, 0.2f);
    EXPECT_EQ(s.coloring_method(), State::SCALAR_FIELD);
    EXPECT_EQ(s.texture(), nullptr) << "a null map is stored";
    EXPECT_FLOAT_EQ(s.texture_repeat(), 1.0f);
    EXPECT_FLOAT_EQ(s.texture_fractional_repeat(), 0.0f);
    EXPECT_FLOAT_EQ(s.clamp_lower(), 0.1f);
    EXPECT_FLOAT_EQ(s.clamp_upper(), 0.2f);
    s.set_texture_coloring(State::VERTEX, "v:texcoord", fake_texture(), 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(s.clamp_lower(), 0.1f) << "texture colouring keeps the clamp fractions";

    // The flag goes off first, so a scalar setter that switched clamping back on would be caught.
    s.set_clamp_range(false);
    s.set_scalar_coloring(State::VERTEX, "v:height", nullptr, 0.0f, 0.0f);
    EXPECT_FALSE(s.clamp_range());

    s.set_property_coloring(State::FACE, "f:color");
    s.set_color(Vec4f(0, 0, 1, 1));
    EXPECT_EQ(s.coloring_method(), State::COLOR_PROPERTY) << "set_color keeps the method";
    // The state comes from FACE and "f:color" here, so the return of location and name to their
    // defaults shows.
    s.set_uniform_coloring(Vec4f(1, 1, 0, 1));
    EXPECT_EQ(s.coloring_method(), State::UNIFORM_COLOR);
    EXPECT_EQ(s.property_location(), State::VERTEX);
    EXPECT_EQ(s.property_name(), "uniform color");
    EXPECT_EQ(s.color(), Vec4f(1, 1, 0, 1));

    // The general setter changes method, location and name but leaves the texture, unlike the
    // scalar setter, which stores the map it is given.
    s.set_texture(fake_texture());
    s.set_coloring(State::SCALAR_FIELD, State::EDGE, "e:length");
    EXPECT_EQ(s.texture(), fake_texture());
    EXPECT_EQ(s.property_name(), "e:length");
    // Hands the state its own name. If property_name() returns a reference, the setter reads the
    // string it is writing, and the name must survive that.
    s.set_property_coloring(State::EDGE, s.property_name());
    EXPECT_EQ(s.property_name(), "e:length");
}

TEST(State, CopyDropsTheOcclusionTextureAssignmentKeepsIt) {
    State a;
    // 7 differs from the default 0, so a kept id and a dropped one can be told apart.
    a.set_ssao_texture(7);
    a.set_property_coloring(State::FACE, "f:color");
    const State copied(a);
    EXPECT_EQ(copied.ssao_texture(), 0u);
    EXPECT_EQ(copied.property_name(), "f:color");
    State assigned;
    assigned = a;
    EXPECT_EQ(assigned.ssao_texture(), 7u);
    // Self-assignment must not lose the name on the way.
    assigned = assigned;
    EXPECT_EQ(assigned.property_name(), "f:color");
}

} // namespace
