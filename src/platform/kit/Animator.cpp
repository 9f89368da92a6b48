/*
 * Turns property changes made inside an open block into timed records and steps them on each
 * display frame. Blocks form a stack, and a setter reports its change to propertyDidChange(),
 * which uses the innermost block's settings. Each record sits both in its view's slot for that
 * property and in the shared running list, and is counted in its block's group. tick() advances
 * the records and end() takes them out of both places. The group's completion is posted when the
 * block has closed and its count is zero, whichever happens last. All this state is shared and
 * unlocked, so calls belong on the main thread.
 */
#include "platform/kit/Animator.h"

#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/AnimationRecord.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/View.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orv::platform::kit {
namespace {

// Settings of one open block. The duration here applies to begin() until setDuration() changes it;
// the animate calls overwrite it.
struct Context {
    double duration = 0.2;
    double delay = 0;
    AnimationOptions options;
    bool spring = false;
    double damping = 1;
    double velocity = 0;
    std::shared_ptr<AnimationGroup> group;
};

// The innermost block is at the back of the stack. A link of 0 means no display link callback is
// registered.
struct State {
    std::vector<Context> stack;
    int withoutAnimation = 0;
    bool enabled = true;
    bool instant = false;
    std::vector<std::shared_ptr<AnimationRecord>> running;
    DisplayLink::Id link = 0;
};

State& state() {
    static State s;
    return s;
}

// Called when a block closes and when a record ends. The committed test matters while a block is
// still open: replacing one of its own animations can bring the count to 0 before later setters
// add more.
void postCompletion(const std::shared_ptr<AnimationGroup>& group) {
    if (!group->committed || group->running > 0 || !group->completion) {
        return;
    }
    // Taking the function out and clearing the member ensures it is posted once, even if this is
    // reached again.
    auto completion = std::move(group->completion);
    group->completion = nullptr;
    const bool finished = group->finished;
    MainQueue::async([completion = std::move(completion), finished] { completion(finished); });
}

void commitGroup(const std::shared_ptr<AnimationGroup>& group) {
    group->committed = true;
    postCompletion(group);
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// The curve's progress at a time, or nullopt once a finite animation is over.
std::optional<double> progressAt(const AnimationRecord& record, qint64 nowMs) {
    // Example: duration 0.5, delay 0.2, autoreverse, no repeat. At 900 ms elapsed is 0.7 and the
    // cycle is 1.0, so local is 1.4, which folds back to 0.6 on the return leg. The animation is
    // over 1.2 s after its start.
    const double elapsed = (nowMs - record.startMs) / 1000.0 - record.delay;
    if (elapsed < 0) {
        return 0.0;
    }
    // With no duration the record ends on the first tick after its delay. This also avoids a
    // division by zero below.
    if (record.duration <= 0) {
        return std::nullopt;
    }
    const double cycle = record.duration * (record.autoreverse ? 2 : 1);
    // The count matters only when repeat is set. A count of 1.5 with a 2 s cycle ends after 3 s; a
    // count of 0 makes the limit infinite, so the test below never succeeds.
    const double cycles = record.repeat
        ? (record.repeatCount > 0 ? record.repeatCount : std::numeric_limits<double>::infinity())
        : 1;
    if (elapsed >= cycles * cycle) {
        return std::nullopt;
    }
    double local = std::fmod(elapsed, cycle) / record.duration;
    if (local > 1) {
        local = 2 - local;
    }
    return record.curve.valueAt(local);
}

} // namespace

// Safe to call after every change to the running list: it acts only when the list has become
// non-empty without a link, or empty with one.
void Animator::updateLink() {
    State& s = state();
    if (!s.running.empty() && s.link == 0) {
        s.link = DisplayLink::shared().add([](qint64 now) { Animator::tick(now); });
    } else if (s.running.empty() && s.link != 0) {
        DisplayLink::shared().remove(s.link);
        s.link = 0;
    }
}

// Blends every field, used or not, and the caller reads the one for its property. Progress is not
// clamped, so a curve value of 1.1 carries a number going from 0 to 10 on to 11.
AnimationValue AnimationRecord::current() const {
    const double t = progress;
    AnimationValue value;
    value.rect = QRectF(lerp(from.rect.x(), to.rect.x(), t), lerp(from.rect.y(), to.rect.y(), t),
        lerp(from.rect.width(), to.rect.width(), t), lerp(from.rect.height(), to.rect.height(), t));
    value.point = QPointF(lerp(from.point.x(), to.point.x(), t), lerp(from.point.y(), to.point.y(), t));
    const QTransform& a = from.transform;
    const QTransform& b = to.transform;
    // Element by element: exact for the scales and translations animated here.
    value.transform = QTransform(lerp(a.m11(), b.m11(), t), lerp(a.m12(), b.m12(), t), lerp(a.m13(), b.m13(), t),
        lerp(a.m21(), b.m21(), t), lerp(a.m22(), b.m22(), t), lerp(a.m23(), b.m23(), t), lerp(a.m31(), b.m31(), t),
        lerp(a.m32(), b.m32(), t), lerp(a.m33(), b.m33(), t));
    value.number = lerp(from.number, to.number, t);
    // With no colour on either side the result stays empty.
    if (from.color || to.color) {
        // A missing colour fades as the other one at alpha 0.
        const Color start = from.color ? *from.color : to.color->withAlpha(0);
        const Color end = to.color ? *to.color : from.color->withAlpha(0);
        value.color = Color::interpolated(start, end, t);
    }
    return value;
}

void Animator::tick(qint64 nowMs) {
    State& s = state();
    // Iterates over a copy because end() erases from the running list. A record ended earlier in
    // the same pass is still in the copy but has a null view, so it must be skipped before
    // refresh() dereferences it.
    for (const auto& record : std::vector<std::shared_ptr<AnimationRecord>>(s.running)) {
        if (record->ended) {
            continue;
        }
        if (auto progress = progressAt(*record, nowMs)) {
            record->progress = *progress;
            refresh(*record->view, record->property);
        } else {
            end(record, true);
        }
    }
}

void Animator::refresh(View& view, int property) {
    if (property == View::PropertyAlpha || property == View::PropertyBackgroundColor) {
        view.updateItemLook();
    } else {
        view.applyItemGeometry();
    }
}

namespace {

// Runs the changes synchronously with the context on the stack, then closes the block. Nested
// calls push their own context and group, so their changes do not count towards the outer
// completion.
void runBlock(Context context, const std::function<void()>& changes, Animator::Completion completion) {
    Q_ASSERT_X(MainQueue::isMainThread(), "Animator", "animations run on the main thread");
    State& s = state();
    context.group = std::make_shared<AnimationGroup>();
    context.group->completion = std::move(completion);
    // The context is moved into the stack and later popped, so the group needs its own handle for
    // the commit.
    const auto group = context.group;
    s.stack.push_back(std::move(context));
    if (changes) {
        changes();
    }
    s.stack.pop_back();
    commitGroup(group);
}

} // namespace

void Animator::animate(double duration, double delay, AnimationOptions options, std::function<void()> changes,
    Completion completion) {
    Context context;
    context.duration = duration;
    context.delay = delay;
    context.options = options;
    runBlock(std::move(context), changes, std::move(completion));
}

void Animator::animate(double duration, std::function<void()> changes, Completion completion) {
    animate(duration, 0, AnimationOptions{}, std::move(changes), std::move(completion));
}

// The spring settings replace options.curve; the other options still apply.
void Animator::animateSpring(double duration, double delay, double damping, double velocity,
    AnimationOptions options, std::function<void()> changes, Completion completion) {
    Context context;
    context.duration = duration;
    context.delay = delay;
    context.options = options;
    context.spring = true;
    context.damping = damping;
    context.velocity = velocity;
    runBlock(std::move(context), changes, std::move(completion));
}

// There is no completion to report, but the group is still required, as propertyDidChange() counts
// each record in it.
void Animator::begin() {
    Context context;
    context.group = std::make_shared<AnimationGroup>();
    state().stack.push_back(context);
}

// Affects only setters that run afterwards, because each record copies its timing when it is
// created. Without an open block the call is ignored.
void Animator::setDuration(double seconds) {
    if (!state().stack.empty()) {
        state().stack.back().duration = seconds;
    }
}

void Animator::setDelay(double seconds) {
    if (!state().stack.empty()) {
        state().stack.back().delay = seconds;
    }
}

void Animator::setCurve(int curve) {
    if (!state().stack.empty()) {
        state().stack.back().options.curve = curve;
    }
}

void Animator::setBeginsFromCurrentState(bool begins) {
    if (!state().stack.empty()) {
        state().stack.back().options.beginFromCurrentState = begins;
    }
}

// Closes the innermost block, whoever opened it, so begin() and commit() must be paired. An extra
// call with an empty stack does nothing.
void Animator::commit() {
    State& s = state();
    if (s.stack.empty()) {
        return;
    }
    auto group = s.stack.back().group;
    s.stack.pop_back();
    commitGroup(group);
}

// A counter rather than a flag lets calls nest: leaving an inner one goes from 2 to 1, and the
// outer one still suppresses animation.
void Animator::performWithoutAnimation(const std::function<void()>& changes) {
    ++state().withoutAnimation;
    if (changes) {
        changes();
    }
    --state().withoutAnimation;
}

// Consulted only when a setter runs, so animations already under way continue.
void Animator::setAnimationsEnabled(bool enabled) {
    state().enabled = enabled;
}

bool Animator::areAnimationsEnabled() {
    return state().enabled;
}

void Animator::setInstant(bool instant) {
    state().instant = instant;
}

bool Animator::isInstant() {
    return state().instant;
}

// Only the innermost block decides, so one with zero duration and delay applies its changes at
// once even inside an animated block. A delay alone is enough to capture: the old look is held
// until it has passed, then the view snaps.
bool Animator::isCapturing() {
    const State& s = state();
    if (s.stack.empty() || !s.enabled || s.instant || s.withoutAnimation > 0) {
        return false;
    }
    const Context& top = s.stack.back();
    return top.duration > 0 || top.delay > 0;
}

void Animator::propertyDidChange(View& view, int property, const AnimationValue& from, const AnimationValue& to) {
    if (!isCapturing() || !view.window()) {
        return;
    }
    State& s = state();
    const Context& context = s.stack.back();
    // The old record must end before the new one takes the slot, since end() clears the slot and
    // marks the old group unfinished.
    if (auto& old = view.animations_[property]) {
        end(old, false);
    }
    auto record = std::make_shared<AnimationRecord>();
    // This is a plain pointer, so a view's animations have to be ended before the view is
    // destroyed.
    record->view = &view;
    record->property = property;
    record->from = from;
    record->to = to;
    // tick() subtracts this from the display link's time, so both must use the same time base.
    record->startMs = Clock::current().nowMs();
    record->delay = std::max(0.0, context.delay);
    record->duration = std::max(0.0, context.duration);
    record->curve = context.spring ? TimingCurve::spring(record->duration, context.damping, context.velocity)
                                   : TimingCurve::named(context.options.curve);
    record->repeat = context.options.repeat;
    record->autoreverse = context.options.autoreverse;
    record->repeatCount = context.options.repeatCount;
    record->allowUserInteraction = context.options.allowUserInteraction;
    record->group = context.group;
    ++context.group->running;
    view.animations_[property] = record;
    s.running.push_back(record);
    updateLink();
}

void Animator::end(const std::shared_ptr<AnimationRecord>& handle, bool finished) {
    // The handle may be the view's own slot, which is cleared below: work on a copy.
    const std::shared_ptr<AnimationRecord> record = handle;
    if (!record || record->ended) {
        return;
    }
    // Set before anything else so that a repeated call for this record returns early and the group
    // is not counted down twice.
    record->ended = true;
    if (View* view = record->view) {
        // The slot is cleared only if it still holds this record. Clearing precedes the refresh so
        // that the view no longer finds the record when it redraws.
        if (view->animations_[record->property] == record) {
            view->animations_[record->property].reset();
            // The presentation snaps to the model.
            refresh(*view, record->property);
        }
    }
    record->view = nullptr;
    State& s = state();
    s.running.erase(std::remove(s.running.begin(), s.running.end(), record), s.running.end());
    updateLink();
    // One interrupted animation marks the whole group, and nothing sets the flag back. It has to
    // be updated before postCompletion() reads it.
    if (!finished) {
        record->group->finished = false;
    }
    --record->group->running;
    postCompletion(record->group);
}

} // namespace orv::platform::kit
