// animation.cpp: the chosen animation of an Assimp scene as host key tracks, and the
// node transforms sampled from them at any tick.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "animation.h"
#include "scene_builder.h"

namespace maxhost {

namespace {

// Builds per-node key tracks in host ticks from the chosen Assimp animation, and samples a node's
// local transform from them. buildAnimation gives each animated node an index into the Animation's
// channels; m_channel stays -1 for nodes with no usable keys, and those nodes keep their rest
// transform. Sampling finds the keys that bracket each time with a cursor, blends positions and
// scales linearly and rotations by slerp, and holds the first or last key outside the keyed range.
// sampleParts is sampleSeries run on a single time, so sampling one time and sampling a run of
// times give identical values.
template <class Key>
void sortKeys(std::vector<Key>& keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& a, const Key& b) { return a.time < b.time; });
}

// The bracket of t given `next`, the index of the first key after t: the last key at or
// before t, the next key and the blend between them.
template <class Key>
std::tuple<std::size_t, std::size_t, float> bracketAt(const std::vector<Key>& keys,
                                                      std::size_t next, double t) {
  // The callers pass non-empty keys only. A time before the first key holds that key's value.
  if (next == 0) return {0, 0, 0.0f};
  // A time after the last key holds the last key's value.
  if (next == keys.size()) return {next - 1, next - 1, 0.0f};
  const double span = keys[next].time - keys[next - 1].time;
  // With keys at ticks 0 and 160 and t = 40, the blend is 0.25.
  const float blend = span > 0.0 ? static_cast<float>((t - keys[next - 1].time) / span) : 0.0f;
  return {next - 1, next, blend};
}

template <class Key>
std::size_t firstAfter(const std::vector<Key>& keys, double t) {
  // upper_bound returns the first key later than t, so a key exactly at t counts as at or before
  // t. The sort is stable, so among keys that share a time, the one latest in file order is the
  // one that applies.
  return static_cast<std::size_t>(
      std::upper_bound(keys.begin(), keys.end(), t,
                       [](double v, const Key& k) { return v < k.time; }) -
      keys.begin());
}

// The brackets of a run of times: the first key after each time is found by stepping
// from where the previous time's was (the keys are sorted by time), which is the same index
// the search gives and, for times that run one way, one pass over the keys in all.
template <class Key>
class KeyCursor {
public:
  KeyCursor(const std::vector<Key>& keys, double first)
      : m_keys{keys}, m_next{firstAfter(keys, first)} {}
  // The first loop moves forward past keys at or before t. The second moves back when t is earlier
  // than the previous time. Together they reach the index that firstAfter would return.
  std::tuple<std::size_t, std::size_t, float> at(double t) {
    while (m_next < m_keys.size() && !(t < m_keys[m_next].time)) ++m_next;
    while (m_next > 0 && t < m_keys[m_next - 1].time) --m_next;
    return bracketAt(m_keys, m_next, t);
  }

private:
  // The cursor holds a reference, so it must not outlive the key vector.
  const std::vector<Key>& m_keys;
  std::size_t m_next;
};

Point3 blendVec(const std::vector<VecKey>& keys,
                const std::tuple<std::size_t, std::size_t, float>& at) {
  const auto [a, b, s] = at;
  // When a == b the blend is 0, which gives that key's value unchanged.
  return keys[a].value * (1.0f - s) + keys[b].value * s;
}

} // namespace

void Scene::sampleParts(const Node& node, TimeValue t, Quat& rot, Point3& pos, Point3& scl) const {
  sampleSeries(node, {&t, 1}, {&rot, 1}, {&pos, 1}, {&scl, 1});
}

void Scene::sampleSeries(const Node& node, std::span<const TimeValue> times,
                         std::span<Quat> rotations, std::span<Point3> translations,
                         std::span<Point3> scales) const {
  // Precondition: the node has a channel and the scene has an animation. The public callers check
  // both before calling.
  const Animation::Channel& ch = m_animation->channels[static_cast<std::size_t>(node.m_channel)];
  if (times.empty()) return;
  const auto first = static_cast<double>(times[0]);
  // Each part as sampleParts makes it, the keys found by a cursor instead of a search.
  if (ch.positions.empty()) {
    std::fill_n(translations.begin(), times.size(), ch.restPosition);
  } else {
    KeyCursor cursor{ch.positions, first};
    for (std::size_t i = 0; i < times.size(); ++i)
      translations[i] = blendVec(ch.positions, cursor.at(static_cast<double>(times[i])));
  }
  // An empty scales span skips scaling entirely, because both branches need scales to be
  // non-empty.
  if (!scales.empty() && ch.scalings.empty()) {
    std::fill_n(scales.begin(), times.size(), ch.restScaling);
  } else if (!scales.empty()) {
    KeyCursor cursor{ch.scalings, first};
    for (std::size_t i = 0; i < times.size(); ++i)
      scales[i] = blendVec(ch.scalings, cursor.at(static_cast<double>(times[i])));
  }
  if (ch.rotations.empty()) {
    // A component without keys keeps the rest value taken from the node's file transform.
    std::fill_n(rotations.begin(), times.size(), ch.restRotation);
  } else {
    KeyCursor cursor{ch.rotations, first};
    for (std::size_t i = 0; i < times.size(); ++i) {
      const auto [a, b, s] = cursor.at(static_cast<double>(times[i]));
      // slerp interpolates along the shorter arc between the two bracketing rotations.
      rotations[i] = slerp(ch.rotations[a].value, ch.rotations[b].value, s);
    }
  }
}

Matrix3 Scene::sampleLocal(const Node& node, TimeValue t) const {
  // A node without keys, or a scene without animation, returns its rest local transform.
  if (node.m_channel < 0 || !m_animation) return node.m_rest;
  Quat rot;
  Point3 pos, scl;
  sampleParts(node, t, rot, pos, scl);
  // Matrices apply left first (see maths.h), so the order here is scale, then rotation, then
  // translation.
  return scaleMatrix(scl) * RotateMatrix(rot) * translationMatrix(pos);
}

bool Node::localParts(TimeValue t, Quat& rotation, Point3& translation, Point3& scale) const {
  if (m_channel < 0 || m_scene == nullptr || !m_scene->m_animation) return false;
  m_scene->sampleParts(*this, t, rotation, translation, scale);
  return true;
}

bool Node::localPartsAt(std::span<const TimeValue> times, std::span<Quat> rotations,
                        std::span<Point3> translations, std::span<Point3> scales) const {
  if (m_channel < 0 || m_scene == nullptr || !m_scene->m_animation) return false;
  // Spans longer than times are accepted, and their extra elements are left untouched.
  if (rotations.size() < times.size() || translations.size() < times.size() ||
      (!scales.empty() && scales.size() < times.size()))
    return false;
  m_scene->sampleSeries(*this, times, rotations, translations, scales);
  return true;
}

namespace {

std::string nodeName(const aiNodeAnim& channel) {
  return {channel.mNodeName.data, channel.mNodeName.length};
}

} // namespace

void SceneBuilder::buildAnimation(const aiScene& in, const SceneOptions& options, Scene& scene,
                                  const std::unordered_map<std::string, Node*>& byName,
                                  const std::unordered_map<const Node*, const aiNode*>& sourceOf) {
  // An out-of-range or null animation index leaves the scene still.
  if (in.mAnimations != nullptr && options.animation >= 0 &&
      static_cast<unsigned>(options.animation) < in.mNumAnimations &&
      in.mAnimations[options.animation] != nullptr) {
    const aiAnimation& anim = *in.mAnimations[options.animation];
    // When ticks-per-second is zero, negative or not finite, the rate is taken as 25.
    const double tps = anim.mTicksPerSecond > 0.0 && std::isfinite(anim.mTicksPerSecond)
                           ? anim.mTicksPerSecond
                           : 25.0;
    // At 24 ticks per second toHost is 200, so a key at time 12 lands at tick 2400, which is 0.5
    // s.
    const double toHost = kTicksPerSecond / tps;
    auto animation = std::make_unique<Scene::Animation>();
    double lastKey = 0.0;
    for (unsigned c = 0; anim.mChannels != nullptr && c < anim.mNumChannels; ++c) {
      const aiNodeAnim* src = anim.mChannels[c];
      if (src == nullptr) continue;
      const auto named = byName.find(nodeName(*src));
      if (named == byName.end()) {
        scene.m_warnings.push_back("Animation channel for '" + nodeName(*src) +
                                   "' names no node; ignored");
        continue;
      }
      Node* node = named->second;
      if (node->m_channel >= 0)
        continue; // a second channel for the same node: the first one drives it
      Scene::Animation::Channel ch;
      aiVector3D s, p;
      aiQuaternion r;
      // Components without keys keep the node's own transform.
      sourceOf.at(node)->mTransformation.Decompose(s, r, p);
      ch.restPosition = {p.x, p.y, p.z};
      ch.restScaling = {s.x, s.y, s.z};
      // Assimp's quaternions follow the right-hand rule; the host's are their
      // conjugates (see maths.h).
      ch.restRotation = Quat{r.x, r.y, r.z, r.w}.conjugate();
      auto hostTime = [&](double keyTime) { return keyTime * toHost; };
      for (unsigned k = 0; src->mPositionKeys != nullptr && k < src->mNumPositionKeys; ++k) {
        const auto& key = src->mPositionKeys[k];
        // Keys whose time is not finite are dropped, in all three tracks.
        if (std::isfinite(key.mTime))
          ch.positions.push_back({hostTime(key.mTime), {key.mValue.x, key.mValue.y, key.mValue.z}});
      }
      for (unsigned k = 0; src->mRotationKeys != nullptr && k < src->mNumRotationKeys; ++k) {
        const auto& key = src->mRotationKeys[k];
        if (std::isfinite(key.mTime)) {
          Quat q = Quat{key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w}.conjugate();
          // Normalising keeps every stored rotation a unit quaternion, which slerp and
          // RotateMatrix expect.
          q.Normalize();
          ch.rotations.push_back({hostTime(key.mTime), q});
        }
      }
      for (unsigned k = 0; src->mScalingKeys != nullptr && k < src->mNumScalingKeys; ++k) {
        const auto& key = src->mScalingKeys[k];
        if (std::isfinite(key.mTime))
          ch.scalings.push_back({hostTime(key.mTime), {key.mValue.x, key.mValue.y, key.mValue.z}});
      }
      // The cursor and upper_bound both rely on keys sorted by time.
      sortKeys(ch.positions);
      sortKeys(ch.rotations);
      sortKeys(ch.scalings);
      // A channel left with no keys gives the node no animation, and its m_channel stays -1.
      if (ch.positions.empty() && ch.rotations.empty() && ch.scalings.empty()) continue;
      for (const auto* keys : {&ch.positions, &ch.scalings})
        if (!keys->empty()) lastKey = std::max(lastKey, keys->back().time);
      if (!ch.rotations.empty()) lastKey = std::max(lastKey, ch.rotations.back().time);
      node->m_channel = static_cast<int>(animation->channels.size());
      animation->channels.push_back(std::move(ch));
    }
    // The duration is the file's own when it is positive and finite, otherwise the latest key
    // time. A 48-tick duration at 24 ticks per second gives 9600.
    const double duration =
        anim.mDuration > 0.0 && std::isfinite(anim.mDuration) ? anim.mDuration * toHost : lastKey;
    // The clamp keeps the range within [0, 2^30], so the rounded value fits a TimeValue.
    scene.m_range = {0, static_cast<TimeValue>(std::clamp(std::llround(duration), 0LL, 1LL << 30))};
    scene.m_animation = std::move(animation);
  } else if (options.animation != 0 && in.mNumAnimations > 0) {
    scene.m_warnings.push_back("Animation " + std::to_string(options.animation) +
                               " does not exist; the scene is shown still");
  }
}

} // namespace maxhost
