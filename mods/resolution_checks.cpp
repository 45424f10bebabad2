/* resolution_checks.cpp: the checks across packages, once every package has
** resolved. Order, each against what was accepted before it in plan order:
**   1. more than one derived disc: one error, nothing dropped;
**   2. plugins: same id from the same feature dropped silently, from another
**      feature dropped with a collision;
**   3. writes: invalid shape dropped; an exact duplicate dropped silently;
**      a guard that disagrees on a stock byte, or owned bytes that disagree
**      on the stock or new byte, drop the later write with a collision;
**   4. overlays: against the accepted writes' owned bytes, then against the
**      accepted overlays; an exact duplicate dropped silently.
** A collision is an error and a Diagnostic naming both sides; its place is
** the first address where the two differ. */
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "mods/resolution_internal.h"

namespace KorvaneV4 {

namespace {

using Write = ModResolution::Write;

// A run of a write's new bytes at its absolute position.
struct OwnedSpan {
    uint64_t start;
    const std::vector<uint8_t> *bytes;
};

std::string side(const std::string &package_id, const std::string &feature_id)
{
    return package_id + "/" + feature_id;
}

std::string overlap_resource(ModPatchTarget target, uint64_t address)
{
    char range[64];
    std::snprintf(range, sizeof range, ":0x%" PRIx64 "-0x%" PRIx64, address, address + 1);
    return mod_target_name(target) + std::string(range);
}

void add_collision(ModResolution &plan, const std::string &verb, const std::string &summary,
                   const std::string &package_id, const std::string &feature_id, const std::string &related_package,
                   const std::string &related_feature)
{
    std::string message = side(package_id, feature_id) + verb + summary + " with " +
                          side(related_package, related_feature);
    plan.errors.push_back(message);
    plan.diagnostics.push_back(
        {std::move(message), summary, package_id, feature_id, related_package, related_feature});
}

bool write_valid(const Write &write)
{
    if (write.expected.empty())
        return false;
    const uint64_t guard = write.expected.size();
    const bool in_place = write.target == ModPatchTarget::main_exe
                              ? mod_span_in_guest_ram(write.address, guard)
                              : mod_span_in_one_sector(write.target, write.address, guard);
    if (!in_place)
        return false;
    if (write.fields.empty())
        return write.replacement.size() == guard;
    if (!write.replacement.empty())
        return false;
    uint64_t previous_end = 0;
    for (const Write::Field &field : write.fields) {
        if (field.bytes.empty() || field.offset < previous_end || field.offset > guard ||
            field.bytes.size() > guard - field.offset)
            return false;
        previous_end = field.offset + field.bytes.size();
    }
    return true;
}

std::vector<OwnedSpan> owned_spans(const Write &write)
{
    std::vector<OwnedSpan> spans;
    if (write.fields.empty())
        spans.push_back({write.address, &write.replacement});
    for (const Write::Field &field : write.fields)
        spans.push_back({write.address + field.offset, &field.bytes});
    return spans;
}

bool same_fields(const Write &a, const Write &b)
{
    return std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), b.fields.end(),
                      [](const Write::Field &x, const Write::Field &y) {
                          return x.offset == y.offset && x.bytes == y.bytes;
                      });
}

// The first address of [a_start, a_end) ∩ [b_start, b_end) where `differs`
// holds; false when none does (or the two do not overlap).
template <typename Differs>
bool first_difference(uint64_t a_start, uint64_t a_end, uint64_t b_start, uint64_t b_end, Differs differs,
                      uint64_t &address)
{
    const uint64_t low = std::max(a_start, b_start);
    const uint64_t high = std::min(a_end, b_end);
    for (uint64_t at = low; at < high; ++at) {
        if (differs(at)) {
            address = at;
            return true;
        }
    }
    return false;
}

// Whether W may join the plan beside the accepted K. An exact copy is
// refused silently; on a collision the error and diagnostic are added.
bool write_agrees(ModResolution &plan, const Write &w, const Write &k)
{
    if (w.address == k.address && w.expected == k.expected && w.replacement == k.replacement && same_fields(w, k))
        return false;
    auto stock = [](const Write &write, uint64_t at) { return write.expected[at - write.address]; };
    uint64_t at = 0;
    if (first_difference(w.address, w.address + w.expected.size(), k.address, k.address + k.expected.size(),
                         [&](uint64_t a) { return stock(w, a) != stock(k, a); }, at)) {
        add_collision(plan, " has an incompatible guard at ", overlap_resource(w.target, at), w.package_id,
                      w.feature_id, k.package_id, k.feature_id);
        return false;
    }
    for (const OwnedSpan &ks : owned_spans(k)) {
        for (const OwnedSpan &ws : owned_spans(w)) {
            auto differs = [&](uint64_t a) {
                return stock(w, a) != stock(k, a) || (*ws.bytes)[a - ws.start] != (*ks.bytes)[a - ks.start];
            };
            if (first_difference(ks.start, ks.start + ks.bytes->size(), ws.start, ws.start + ws.bytes->size(),
                                 differs, at)) {
                add_collision(plan, " collides at ", overlap_resource(w.target, at), w.package_id, w.feature_id,
                              k.package_id, k.feature_id);
                return false;
            }
        }
    }
    return true;
}

void check_derived_discs(ModResolution &plan)
{
    if (plan.derived_discs.size() <= 1)
        return;
    std::string message = "more than one derived-disc provider is active: ";
    for (size_t i = 0; i < plan.derived_discs.size(); ++i)
        message += (i == 0 ? "" : ", ") + plan.derived_discs[i].package_id;
    plan.errors.push_back(std::move(message));
}

void check_plugins(ModResolution &plan)
{
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin &plugin : plan.plugins) {
        auto first = std::find_if(accepted.begin(), accepted.end(),
                                  [&](const ModResolution::Plugin &u) { return u.id == plugin.id; });
        if (first == accepted.end()) {
            accepted.push_back(std::move(plugin));
        } else if (first->package_id != plugin.package_id || first->feature_id != plugin.feature_id) {
            add_collision(plan, " collides at ", "plugin:" + plugin.id, plugin.package_id, plugin.feature_id,
                          first->package_id, first->feature_id);
        }
    }
    plan.plugins = std::move(accepted);
}

void check_writes(ModResolution &plan)
{
    std::vector<Write> accepted;
    for (Write &write : plan.writes) {
        if (!write_valid(write)) {
            plan.errors.push_back(side(write.package_id, write.feature_id) + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        for (const Write &k : accepted) {
            if (k.target != write.target)
                continue;
            if (!write_agrees(plan, write, k)) {
                keep = false;
                break;
            }
        }
        if (keep)
            accepted.push_back(std::move(write));
    }
    plan.writes = std::move(accepted);
}

// Whether O may join the plan; on a collision the error and diagnostic are added.
bool overlay_agrees(ModResolution &plan, const ModResolution::Overlay &o,
                    const std::vector<ModResolution::Overlay> &accepted)
{
    const uint64_t o_end = o.offset + o.payload.size();
    auto payload_at = [](const ModResolution::Overlay &overlay, uint64_t at) { return overlay.payload[at - overlay.offset]; };
    uint64_t at = 0;
    for (const Write &write : plan.writes) {
        if (write.target != o.target)
            continue;
        for (const OwnedSpan &span : owned_spans(write)) {
            auto differs = [&](uint64_t a) { return payload_at(o, a) != (*span.bytes)[a - span.start]; };
            if (first_difference(o.offset, o_end, span.start, span.start + span.bytes->size(), differs, at)) {
                add_collision(plan, " collides at ", overlap_resource(o.target, at), o.package_id, o.feature_id,
                              write.package_id, write.feature_id);
                return false;
            }
        }
    }
    for (const ModResolution::Overlay &a : accepted) {
        const uint64_t a_end = a.offset + a.payload.size();
        if (a.target != o.target || !(o.offset < a_end && a.offset < o_end))
            continue;
        if (a.offset == o.offset && a.payload == o.payload && a.expected_sha256 == o.expected_sha256)
            return false;
        auto differs = [&](uint64_t x) { return payload_at(o, x) != payload_at(a, x); };
        if (first_difference(o.offset, o_end, a.offset, a_end, differs, at)) {
            add_collision(plan, " collides at ", overlap_resource(o.target, at), o.package_id, o.feature_id,
                          a.package_id, a.feature_id);
            return false;
        }
    }
    return true;
}

void check_overlays(ModResolution &plan)
{
    std::vector<ModResolution::Overlay> accepted;
    for (ModResolution::Overlay &overlay : plan.overlays)
        if (overlay_agrees(plan, overlay, accepted))
            accepted.push_back(std::move(overlay));
    plan.overlays = std::move(accepted);
}

}  // namespace

void check_across_packages(ModResolution &plan)
{
    check_derived_discs(plan);
    check_plugins(plan);
    check_writes(plan);
    check_overlays(plan);
}

}  // namespace KorvaneV4
