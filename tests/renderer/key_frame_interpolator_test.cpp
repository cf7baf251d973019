/*
 * Checks how a KeyFrameInterpolator turns key frames into a path, plays that path onto a driven
 * Frame, and saves and reads its key frames as text. Playback runs on a manual clock: a test adds
 * key frames, starts playback and moves the clock by hand, so the times of frames are exact. Each
 * frame played changes the driven Frame, whose modified signal makes a recorder note time and
 * position, while counters tally the interpolator's own signals. The tests then compare these
 * records with the path that interpolate() returns. The file tests add a temporary folder to the
 * same set-up, and check what is kept when a file is malformed.
 */
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/renderer/frame.h>
#include <tavmar/renderer/key_frame_interpolator.h>

#include <tests/common/log_records.h>
#include <tests/common/test_data.h>
#include <tests/renderer/camera_test_support.h>
#include <tests/util/util_test_support.h>

namespace {

using cam_test::Counter;
using cam_test::quat_near;
using cam_test::vec_near;
using tq::Frame;
using tq::KeyFrameInterpolator;
using tq::Quatf;
using tq::Vec3f;

// Fixture in which one interpolator drives one frame. Every change of driven_ counts as a frame
// shown, so a test that moves driven_ itself would add a record of its own.
class KeyFrames : public cam_test::ManualClockTest {
protected:
    // Records the driven frame's position at every change, with the clock.
    struct Recorder {
        const tq::ManualScheduler *clock;
        Frame *frame;
        // Parallel to positions: entry i of both belongs to the i-th change. Both run on across
        // several playbacks in one test, as record() only appends.
        std::vector<std::int64_t> times;
        std::vector<Vec3f> positions;
        void record() {
            times.push_back(clock->now());
            positions.push_back(frame->position());
        }
    };

    // Declared before kfi_, which is given its address: members are built in order and destroyed
    // in reverse, so the frame outlives the interpolator that drives it.
    Frame driven_;
    KeyFrameInterpolator kfi_{&driven_};
    // The braces fill the fields of Recorder by position, so reordering those fields breaks this
    // line and the local recorder in DestroyingAPlayingInterpolatorCancelsItsSteps.
    Recorder recorder_{&clock_, &driven_, {}, {}};
    Counter frames_;
    Counter stops_;

    // The base set-up runs first, then the listeners are connected before a test adds anything, so
    // even the first frame of a playback is recorded.
    void SetUp() override {
        cam_test::ManualClockTest::SetUp();
        tq::connect(&driven_.modified, &recorder_, &Recorder::record);
        tq::connect(&kfi_.frame_interpolated, &frames_, &Counter::bump);
        tq::connect(&kfi_.interpolation_stopped, &stops_, &Counter::bump);
    }

    // Adds a key frame that must be accepted. ASSERT_TRUE in a helper leaves only the helper: the
    // test is marked failed but runs on with the key frame absent.
    void add(const Vec3f &p, float time, const Quatf &q = Quatf()) {
        ASSERT_TRUE(kfi_.add_keyframe(Frame(p, q), time));
    }
};

TEST_F(KeyFrames, TwoKeyFramesOneSecondApartPlayIn31FramesOf29Ms) {
    add(Vec3f(0, 0, 0), 0.0f);
    add(Vec3f(3, 0, 0), 1.0f, Quatf(Vec3f(0, 0, 1), 1.0f));
    // One second at the default rate gives 30 steps, and both ends are included, hence 31 frames.
    // Index 15 is then exactly halfway: x = 1.5 of 3 and 0.5 of 1 radian.
    ASSERT_EQ(kfi_.interpolate().size(), 31u);
    EXPECT_TRUE(vec_near(kfi_.interpolate()[15].position(), Vec3f(1.5f, 0, 0), 1e-6f));
    EXPECT_TRUE(quat_near(kfi_.interpolate()[15].orientation(), Quatf(Vec3f(0, 0, 1), 0.5f), 1e-5f));

    kfi_.start_interpolation();
    EXPECT_TRUE(kfi_.is_interpolation_started());
    // Far more than the 30 * 29 = 870 ms the path needs, so a step wrongly scheduled after the
    // last frame would also show up in the counts below.
    clock_.advance(10000);
    ASSERT_EQ(recorder_.times.size(), 31u);
    for (std::size_t i = 0; i < recorder_.times.size(); ++i)
        EXPECT_EQ(recorder_.times[i], static_cast<std::int64_t>(29 * i));
    // One signal for each frame and one for the end. With the 31 records above, this also shows
    // that a played frame changes the driven frame once, not separately for position and
    // orientation.
    EXPECT_EQ(frames_.calls, 31);
    EXPECT_EQ(stops_.calls, 1);
    EXPECT_FALSE(kfi_.is_interpolation_started());
    EXPECT_TRUE(vec_near(driven_.position(), Vec3f(3, 0, 0), 1e-6f));
    EXPECT_EQ(clock_.pending(), 0u);
}

TEST_F(KeyFrames, FrameRateAndSpeedSetTheFrameCountAndPeriod) {
    add(Vec3f(0, 0, 0), 0.0f);
    add(Vec3f(1, 0, 0), 1.0f);
    // 1000 / 40 = 25 steps plus the first frame make 26.
    kfi_.set_frame_rate(25); // 40 ms steps, played every 36 ms
    EXPECT_EQ(kfi_.interpolate().size(), 26u);
    // 1000 / 80 = 12.5, so 12 whole steps plus the first frame make 13. The speed changes how far
    // each step goes along the path, not the 36 ms between frames shown.
    kfi_.set_interpolation_speed(2.0f); // 80 ms steps
    EXPECT_EQ(kfi_.interpolate().size(), 13u);
    kfi_.start_interpolation();
    // The first frame is shown at time 0, so the 13th falls at 36 * 12 = 432 ms, exactly where
    // this advance ends: a step due at the end time still runs.
    clock_.advance(36 * 12);
    EXPECT_EQ(recorder_.times.back(), 36 * 12);
    EXPECT_EQ(recorder_.times.size(), 13u);

    tav_test::LogRecords log;
    // Each refused value logs one error and leaves the former setting in place. For the frame
    // rate, 1001 is just outside the range and 1000, set below, is still inside.
    kfi_.set_frame_rate(0);
    kfi_.set_frame_rate(1001);
    kfi_.set_interpolation_speed(0.0f);
    kfi_.set_interpolation_speed(-1.0f);
    EXPECT_EQ(log.count(el::Level::Error), 4u);
    EXPECT_EQ(kfi_.frame_rate(), 25);
    EXPECT_EQ(kfi_.interpolation_speed(), 2.0f);
    kfi_.set_frame_rate(1000);
    EXPECT_EQ(kfi_.frame_rate(), 1000);
}

TEST_F(KeyFrames, AddingRefusesNonMonotoneTimesAndClosePositions) {
    tav_test::LogRecords log;
    // Without a time, a key frame is placed one second after the previous one, so the third lands
    // at 2.0.
    EXPECT_TRUE(kfi_.add_keyframe(Frame(Vec3f(0, 0, 0), Quatf())));
    EXPECT_TRUE(kfi_.add_keyframe(Frame(Vec3f(1, 0, 0), Quatf())));
    EXPECT_TRUE(kfi_.add_keyframe(Frame(Vec3f(2, 0, 0), Quatf())));
    EXPECT_EQ(kfi_.keyframe_time(2), 2.0f);
    // An equal time is refused as well as an earlier one: times must strictly increase. The
    // position (5, 0, 0) is far enough away that only the time can be the cause.
    EXPECT_FALSE(kfi_.add_keyframe(Frame(Vec3f(5, 0, 0), Quatf()), 2.0f));
    EXPECT_FALSE(kfi_.add_keyframe(Frame(Vec3f(5, 0, 0), Quatf()), 1.0f));
    EXPECT_TRUE(log.contains(el::Level::Error, "Time is not monotone"));
    // Here the time is fine and the position is not: 1e-7 from the last key frame. This is a
    // warning rather than an error, and the refused call changes neither the count nor the
    // duration.
    EXPECT_FALSE(kfi_.add_keyframe(Frame(Vec3f(2, 1e-7f, 0), Quatf()), 3.0f));
    EXPECT_TRUE(log.contains(
        el::Level::Warning, "Could not add keyframe: camera position too close to the previous one (distance: 1e-07)"));
    EXPECT_EQ(kfi_.number_of_keyframes(), 3u);
    EXPECT_EQ(kfi_.duration(), 2.0f);
}

TEST_F(KeyFrames, OneKeyFrameGivesOneFrame) {
    add(Vec3f(1, 2, 3), 5.0f);
    EXPECT_EQ(kfi_.interpolate().size(), 1u);
    // Asked a second time on purpose: the path must not grow when it is requested again.
    EXPECT_EQ(kfi_.interpolate().size(), 1u);
    EXPECT_EQ(kfi_.interpolate()[0].position(), Vec3f(1, 2, 3));
    kfi_.start_interpolation();
    clock_.advance(1000);
    EXPECT_EQ(recorder_.positions.size(), 1u);
    EXPECT_EQ(stops_.calls, 1);
}

TEST_F(KeyFrames, SplinePathsStartAndEndAtTheEndKeyFrames) {
    // The orientations turn about different axes and one has its sign flipped, so neither spline
    // can pass by treating the path as a plain rotation about z.
    const float t = static_cast<float>(M_PI);
    add(Vec3f(0, 0, 0), 0.0f, Quatf(Vec3f(0, 0, 1), 0.0f));
    add(Vec3f(1, 1, 0), 1.0f, -Quatf(Vec3f(0, 0, 1), t / 4)); // sign flipped against its neighbour
    add(Vec3f(2, 0, 1), 2.0f, Quatf(Vec3f(0, 0, 1), t / 2));
    add(Vec3f(4, 1, 1), 3.0f, Quatf(Vec3f(0, 1, 0), t / 3));
    for (const auto method : {KeyFrameInterpolator::INTERPOLATION, KeyFrameInterpolator::FITTING}) {
        kfi_.set_interpolation_method(method);
        const std::vector<Frame> &path = kfi_.interpolate();
        // Three seconds at 30 steps each, plus the first frame.
        ASSERT_EQ(path.size(), 91u) << "method " << method;
        EXPECT_TRUE(vec_near(path.front().position(), Vec3f(0, 0, 0), 1e-5f));
        EXPECT_TRUE(vec_near(path.back().position(), Vec3f(4, 1, 1), 1e-5f));
        EXPECT_TRUE(quat_near(path.back().orientation(), kfi_.keyframe_orientation(3), 1e-5f));
        // Smooth: no jump between consecutive frames, unit orientations.
        for (std::size_t i = 1; i < path.size(); ++i) {
            EXPECT_LT((path[i].position() - path[i - 1].position()).length(), 0.2f);
            EXPECT_NEAR(path[i].orientation().length(), 1.0f, 1e-5f);
            // q and -q are the same rotation, but their dot product is -1, so this bound catches a
            // sign flip between neighbours as well as a jump in rotation.
            EXPECT_GT(tq::dot(path[i].orientation(), path[i - 1].orientation()), 0.99f);
        }
    }
    // The stored orientation was sign-aligned with its predecessor.
    EXPECT_GT(kfi_.keyframe_orientation(1).w, 0.0f);

    // The interpolating curve passes through the inner key frames (near the frame of the same chord share).
    kfi_.set_interpolation_method(KeyFrameInterpolator::INTERPOLATION);
    // Starts above any distance on this path. The curve is sampled in steps, so no frame need fall
    // exactly on the key frame, hence the tolerance of 0.05.
    float nearest = 1e9f;
    for (const Frame &f : kfi_.interpolate())
        nearest = std::min(nearest, (f.position() - Vec3f(1, 1, 0)).length());
    EXPECT_LT(nearest, 0.05f);
}

// Coinciding key frames can leave too few points for a spline: three key frames with one dropped
// leave two, and the path is empty. Two key frames added on their own do play, as the first test
// shows, so this limit belongs to the curve.
TEST_F(KeyFrames, KeyFramesAtOnePositionGiveNoCurve) {
    add(Vec3f(0, 0, 0), 0.0f);
    add(Vec3f(1, 0, 0), 1.0f);
    add(Vec3f(2, 0, 0), 2.0f);
    tav_test::LogRecords log;
    // add_keyframe would refuse a position this close to its neighbour; the setter accepts it, so
    // the path calculation has to cope with it.
    kfi_.set_keyframe_position(1, Vec3f(0, 0, 0)); // equal chord parameters: one pair dropped, two left
    EXPECT_TRUE(kfi_.interpolate().empty());
    EXPECT_TRUE(log.contains(el::Level::Warning, "1 data points discarded"));
    EXPECT_TRUE(log.contains(el::Level::Error, "Too few data (size of x: 2)"));
    kfi_.start_interpolation(); // plays nothing and ends
    clock_.advance(100);
    EXPECT_TRUE(recorder_.positions.empty());
    EXPECT_EQ(stops_.calls, 1);

    // The points at x = 0, 2 and 5 remain distinct, which is enough. The length still follows the
    // times, 0 to 3 s, and not the number of points used.
    add(Vec3f(5, 0, 0), 3.0f); // four key frames, one dropped: a curve again
    EXPECT_EQ(kfi_.interpolate().size(), 91u);
}

TEST_F(KeyFrames, StopResumesWithTheNextFrameAndTheEndRestarts) {
    add(Vec3f(0, 0, 0), 0.0f);
    add(Vec3f(1, 0, 0), 1.0f);
    // A copy, so the comparisons below do not depend on what later calls do to the interpolator.
    const std::vector<Frame> path = kfi_.interpolate();
    kfi_.start_interpolation();
    clock_.advance(29 * 4); // frames 0..4 shown
    kfi_.stop_interpolation();
    EXPECT_FALSE(kfi_.is_interpolation_started());
    EXPECT_EQ(stops_.calls, 1);
    EXPECT_EQ(frames_.calls, 5);
    clock_.advance(1000);
    EXPECT_EQ(recorder_.positions.size(), 5u);

    kfi_.start_interpolation();
    // A start only schedules its first step for the current time; run_due performs it without
    // moving the clock.
    clock_.run_due();
    EXPECT_TRUE(vec_near(recorder_.positions.back(), path[5].position(), 0.0f));
    clock_.advance(10000);
    // 5 frames before the stop and 26 after it: none is repeated or left out.
    EXPECT_EQ(recorder_.positions.size(), 31u);
    EXPECT_EQ(stops_.calls, 2);

    kfi_.start_interpolation(); // ran to its end: from the first frame again
    clock_.run_due();
    EXPECT_TRUE(vec_near(recorder_.positions.back(), path[0].position(), 0.0f));
}

TEST_F(KeyFrames, StopThenStartRunsOnePlayback) {
    add(Vec3f(0, 0, 0), 0.0f);
    add(Vec3f(1, 0, 0), 1.0f);
    kfi_.start_interpolation();
    // 63 ms shows frames 0, 1 and 2, at 0, 29 and 58 ms, and leaves frame 3 waiting when the stop
    // comes.
    clock_.advance(29 * 2 + 5);
    kfi_.stop_interpolation();
    kfi_.start_interpolation();
    kfi_.start_interpolation(); // also a start on a running playback ends it first
    clock_.advance(10000);
    // Every frame shown once, each 29 ms after the previous one (none twice, no second chain).
    ASSERT_EQ(recorder_.positions.size(), 31u);
    for (std::size_t i = 1; i < recorder_.positions.size(); ++i) {
        EXPECT_GT(recorder_.positions[i].x, recorder_.positions[i - 1].x);
        // Frame 3 is skipped because it follows the restart at 63 ms, only 5 ms after frame 2.
        // From frame 4 on the usual 29 ms must hold; a step left over from the first of the two
        // starts would break it.
        if (i > 3) {
            EXPECT_EQ(recorder_.times[i] - recorder_.times[i - 1], 29);
        }
    }
    EXPECT_EQ(clock_.pending(), 0u);

    // Adding a key frame while playing ends the playback; the next start plays the new path from its start.
    kfi_.start_interpolation();
    clock_.advance(100);
    add(Vec3f(2, 0, 0), 2.0f);
    EXPECT_FALSE(kfi_.is_interpolation_started());
    const std::size_t shown = recorder_.positions.size();
    clock_.advance(1000);
    EXPECT_EQ(recorder_.positions.size(), shown);
}

TEST_F(KeyFrames, DestroyingAPlayingInterpolatorCancelsItsSteps) {
    Frame frame;
    Recorder recorder{&clock_, &frame, {}, {}};
    tq::connect(&frame.modified, &recorder, &Recorder::record);
    {
        // The inner scope destroys the interpolator in mid-playback, while the frame and its
        // recorder live on to show whether anything still moves them.
        KeyFrameInterpolator kfi(&frame);
        kfi.add_keyframe(Frame(Vec3f(0, 0, 0), Quatf()), 0.0f);
        kfi.add_keyframe(Frame(Vec3f(1, 0, 0), Quatf()), 1.0f);
        kfi.start_interpolation();
        clock_.advance(50);
    }
    // A step left in the queue would call into the destroyed interpolator on the next advance. The
    // two records are the frames at 0 and 29 ms.
    EXPECT_EQ(clock_.pending(), 0u);
    clock_.advance(1000);
    EXPECT_EQ(recorder.positions.size(), 2u);
}

TEST_F(KeyFrames, ListenersMayStopThePlayback) {
    add(Vec3f(0, 0, 0), 0.0f);
    add(Vec3f(1, 0, 0), 1.0f);
    struct Stopper {
        KeyFrameInterpolator *kfi;
        int seen = 0;
        void on_frame() {
            // Stops from inside the signal, while the interpolator is still in its own step, which
            // must then not schedule another. The test for exactly 3 lets the second playback run
            // on, as seen is already past it.
            if (++seen == 3)
                kfi->stop_interpolation();
        }
    } stopper{&kfi_};
    tq::connect(&kfi_.frame_interpolated, &stopper, &Stopper::on_frame);
    kfi_.start_interpolation();
    clock_.advance(10000);
    EXPECT_EQ(recorder_.positions.size(), 3u);
    EXPECT_EQ(stops_.calls, 1);
    kfi_.start_interpolation();
    clock_.run_due();
    // The frame whose signal caused the stop counts as shown, so playback resumes at index 3 and
    // not at 2.
    EXPECT_TRUE(vec_near(recorder_.positions.back(), kfi_.interpolate()[3].position(), 0.0f));
}

TEST_F(KeyFrames, OutOfRangeAccessIsLoggedNotThrown) {
    // Placed away from the origin so that a getter falling back to this key frame could not be
    // mistaken for one returning the default position.
    add(Vec3f(1, 0, 0), 0.0f);
    tav_test::LogRecords log;
    EXPECT_NO_THROW({
        EXPECT_EQ(kfi_.keyframe(3).position(), Vec3f(0, 0, 0));
        EXPECT_EQ(kfi_.keyframe_position(3), Vec3f(0, 0, 0));
        EXPECT_EQ(kfi_.keyframe_orientation(3), Quatf());
        EXPECT_EQ(kfi_.keyframe_time(3), 0.0f);
        kfi_.set_keyframe_position(3, Vec3f(1, 1, 1));
        kfi_.set_keyframe_orientation(3, Quatf());
        kfi_.set_keyframe_time(3, 1.0f);
    });
    // One error for each of the four getters and three setters. The setters must leave the one
    // existing key frame as it was.
    EXPECT_EQ(log.count(el::Level::Error), 7u);
    EXPECT_TRUE(log.contains("Key frame index 3 out of range (1 key frames)"));
    EXPECT_EQ(kfi_.keyframe(0).position(), Vec3f(1, 0, 0));
}

TEST_F(KeyFrames, HugePathsAreRefused) {
    add(Vec3f(0, 0, 0), 0.0f);
    // 1e9 seconds at 30 steps each would be 3e10 frames; the path is refused with an error and
    // left empty.
    add(Vec3f(1, 0, 0), 1e9f);
    tav_test::LogRecords log;
    EXPECT_TRUE(kfi_.interpolate().empty());
    EXPECT_TRUE(log.contains(el::Level::Error, "frames is too long"));
}

class KeyFrameFile : public KeyFrames {
protected:
    tq_test::TempDir dir_;
};

TEST_F(KeyFrameFile, RoundTripKeepsPositionsOrientationsAndTimes) {
    // Fractions such as 1/3 have no short decimal form, so the exact comparisons below fail if the
    // file holds too few digits. Only orientations get a tolerance.
    add(Vec3f(0.1f, 0.2f, 0.3f), 0.25f, Quatf(Vec3f(1, 2, 3), 0.7f));
    add(Vec3f(1.0f / 3, 2.0f / 7, 1e-5f), 1.7f, Quatf(Vec3f(-1, 0, 3), 2.1f));
    add(Vec3f(12345.678f, -0.001f, 3.14159265f), 4.125f, Quatf(Vec3f(0, 1, 0), -0.3f));
    const std::string file = dir_ / "path.txt";
    ASSERT_TRUE(kfi_.save_keyframes(file));

    // Built without a frame to drive: reading key frames and computing a path need none.
    KeyFrameInterpolator read(nullptr);
    ASSERT_TRUE(read.read_keyframes(file));
    ASSERT_EQ(read.number_of_keyframes(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.keyframe_position(i), kfi_.keyframe_position(i));
        EXPECT_TRUE(quat_near(read.keyframe_orientation(i), kfi_.keyframe_orientation(i), 1e-7f));
        EXPECT_EQ(read.keyframe_time(i), kfi_.keyframe_time(i));
    }
    EXPECT_EQ(read.duration(), kfi_.duration());
    EXPECT_EQ(read.interpolate().size(), kfi_.interpolate().size());

    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "\tnum_key_frames: 3");
}

TEST_F(KeyFrameFile, AFileWithoutTimesStillReads) {
    const std::string file = dir_ / "old.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(file) << "\tnum_key_frames: 3\n"
                           "\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
                           "\tframe: 1\n\t\tposition: 1 0 0\n\t\torientation: 0 0 0 1\n"
                           "\tframe: 2\n\t\tposition: 1 0 0.0000001\n\t\torientation: 0 0 0 1\n";
    tav_test::LogRecords log;
    ASSERT_TRUE(kfi_.read_keyframes(file));
    // The count line says 3, yet the read succeeds with 2: a key frame too close to the last is
    // skipped with a warning and does not make the file malformed.
    EXPECT_EQ(kfi_.number_of_keyframes(), 2u); // the third is within 1e-6 of the second: dropped
    EXPECT_TRUE(log.contains(el::Level::Warning, "too close to the previous one"));
    EXPECT_EQ(kfi_.keyframe_time(0), 0.0f);
    EXPECT_EQ(kfi_.keyframe_time(1), 1.0f);
}

TEST_F(KeyFrameFile, MalformedFilesFailAndKeepWhatWasRead) {
    const struct {
        const char *name;
        const char *text; // written to a file of the test's own; null: `file` is read in place
        const char *file;
        // Key frames left after the failed read: the complete entries before the bad one.
        // "truncated" breaks off in its second entry and keeps 1; "bad time" fails in its first
        // and keeps 0.
        std::size_t kept;
    } cases[] = {
        {"no count", "\tnum_key_frames: many\n", nullptr, 0},
        {"negative count", "\tnum_key_frames: -2\n", nullptr, 0},
        {"truncated",
         "\tnum_key_frames: 2\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\tframe: 1\n\t\tposition: 1 0\n",
         nullptr, 1},
        {"count beyond the entries",
         "\tnum_key_frames: 100000000000\n\tframe: 0\n\t\tposition: 0 0 0\n"
         "\t\torientation: 0 0 0 1\n\t\ttime: 0.5\n",
         nullptr, 1},
        {"bad time",
         "\tnum_key_frames: 1\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\t\ttime: soon\n",
         nullptr, 0},
        {"orthographic zoom of no size",
         "\tnum_key_frames: 1\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\t\ttime: 0\n\t\tortho_zoom: 0 0\n",
         nullptr, 0},
        {"negative orthographic zoom advance",
         "\tnum_key_frames: 1\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\t\ttime: 0\n\t\tortho_zoom: 2 -1\n",
         nullptr, 0},
        {"orthographic zoom without its advance",
         "\tnum_key_frames: 2\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\t\ttime: 0\n\t\tortho_zoom: 2 0\n"
         "\tframe: 1\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n\t\ttime: 1\n\t\tortho_zoom: 1\n",
         nullptr, 1},
        {"orthographic zoom whose projection is infinite",
         "\tnum_key_frames: 2\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\t\ttime: 0\n\t\tortho_zoom: 2 0\n"
         "\tframe: 1\n\t\tposition: 1 0 0\n\t\torientation: 0 0 0 1\n\t\ttime: 1\n\t\tortho_zoom: 1e-40 0\n",
         nullptr, 1},
        {"denormal orthographic zoom", nullptr, "cam_ortho_zoom_denormal.cam", 0},
        {"orthographic zoom beyond 1e18",
         "\tnum_key_frames: 1\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\t\ttime: 0\n\t\tortho_zoom: 2e18 0\n",
         nullptr, 0},
        {"zero orientation", "\tnum_key_frames: 1\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 0\n",
         nullptr, 0},
        {"position beyond 1e18",
         "\tnum_key_frames: 2\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 0 0 1\n"
         "\tframe: 1\n\t\tposition: 0 -2e18 0\n\t\torientation: 0 0 0 1\n",
         nullptr, 1},
        {"orientation whose length overflows",
         "\tnum_key_frames: 1\n\tframe: 0\n\t\tposition: 0 0 0\n\t\torientation: 0 3e19 0 1\n", nullptr, 0},
        {"position at the largest float", nullptr, "cam_position_flt_max.cam", 2},
        {"orientation at the largest float", nullptr, "cam_orientation_flt_max.cam", 0},
    };
    for (const auto &c : cases) {
        const std::string file = c.text ? dir_ / "bad.txt" : tav_test::bad_input_file(c.file);
        // Opening for output empties the file, so nothing of the previous case remains in bad.txt.
        if (c.text)
            std::ofstream(file) << c.text;
        add(Vec3f(9, 9, 9), 100.0f); // replaced by the read
        tav_test::LogRecords log;
        EXPECT_FALSE(kfi_.read_keyframes(file)) << c.name;
        // If the key frame added above survived the read, this would be one too high, even where
        // the file fails on its count line.
        EXPECT_EQ(kfi_.number_of_keyframes(), c.kept) << c.name;
        EXPECT_TRUE(log.contains(el::Level::Error, "read_keyframes: " + file)) << c.name;
        // What was kept must still be usable: finite positions and unit orientations. With nothing
        // kept the path is empty and the loop checks nothing.
        for (const Frame &frame : kfi_.interpolate()) {
            EXPECT_TRUE(std::isfinite(frame.position().length())) << c.name;
            EXPECT_NEAR(frame.orientation().length(), 1.0f, 1e-5f) << c.name;
        }
        kfi_.delete_path();
    }
}

// Key frames as far out as a file may place them give a path of finite frames with either method.
TEST_F(KeyFrameFile, TheLargestAcceptedCoordinatesGiveAFinitePath) {
    const std::string file = dir_ / "far.txt";
    // Each coordinate is at the limit of 1e18. Opposite corners differ by 2e18 on each axis, and
    // the squared distance 3 * 4e36 = 1.2e37 still fits a float, whose largest value is about
    // 3.4e38. The orientations have unit length, as 0.36 + 0.64 = 1.
    std::ofstream(file) << "\tnum_key_frames: 4\n"
                           "\tframe: 0\n\t\tposition: -1e18 1e18 -1e18\n\t\torientation: 0 0 0 1\n"
                           "\tframe: 1\n\t\tposition: 1e18 -1e18 1e18\n\t\torientation: 0 0.6 0 0.8\n"
                           "\tframe: 2\n\t\tposition: -1e18 -1e18 1e18\n\t\torientation: 0.6 0 0 0.8\n"
                           "\tframe: 3\n\t\tposition: 1e18 1e18 -1e18\n\t\torientation: 0 0 0.6 0.8\n";
    for (const KeyFrameInterpolator::Method method :
         {KeyFrameInterpolator::INTERPOLATION, KeyFrameInterpolator::FITTING}) {
        // Read anew for each method; the second read replaces the first, so the count stays 4
        // rather than 8.
        ASSERT_TRUE(kfi_.read_keyframes(file));
        ASSERT_EQ(kfi_.number_of_keyframes(), 4u);
        kfi_.set_interpolation_method(method);
        const std::vector<Frame> &path = kfi_.interpolate();
        ASSERT_GT(path.size(), 1u);
        for (const Frame &frame : path) {
            EXPECT_TRUE(std::isfinite(frame.position().length())) << method;
            EXPECT_NEAR(frame.orientation().length(), 1.0f, 1e-5f) << method;
        }
    }
}

TEST_F(KeyFrameFile, EmptyOrMissingFiles) {
    tav_test::LogRecords log;
    const std::string file = dir_ / "empty.txt";
    // Saving no key frames reports failure but still writes the file, and reading that file back
    // fails too.
    EXPECT_FALSE(kfi_.save_keyframes(file)); // the count line only
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "\tnum_key_frames: 0\n");
    EXPECT_FALSE(kfi_.read_keyframes(file));
    EXPECT_FALSE(kfi_.read_keyframes(dir_ / "missing.txt"));
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + (dir_ / "missing.txt")));
    EXPECT_FALSE(kfi_.save_keyframes(dir_ / "no/such/folder/path.txt"));
}

} // namespace
