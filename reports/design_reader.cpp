#include "reports/design_reader.h"

#include <unordered_map>

#include "base/json_lexer.h"

namespace varno {

namespace {

using jsonlex::nodeOf;
using jsonlex::Scalar;

// Objects up to this many members find a repeated key by a scan; larger
// ones through an index, so that a hostile file stays linear.
constexpr size_t kScanMembers = 16;

enum class Role : uint8_t { Top, Props, Zones, Band, Items, Item, Skip, Capture };

// One open array or object. `key` is the pending member name of an object;
// `props` and `index` serve Props frames, `node` and `index` Capture frames;
// `badItems` a Band frame whose last "items" was no array.
struct OpenFrame {
  Role role;
  bool array;
  std::string key;
  PropList* props = nullptr;
  JsonNode* node = nullptr;
  std::unordered_map<std::string, size_t> index;
  bool badItems = false;
};

double numberOf(const Scalar& v, double fallback) {
  if (v.kind == Scalar::Kind::Double) return v.d;
  if (v.kind == Scalar::Kind::Int) return double(v.i);
  return fallback;
}

// A property value as readProps gives it: a string as it is, anything
// else as its compact JSON text.
std::string propText(const Scalar& v) {
  if (v.kind == Scalar::Kind::String || v.kind == Scalar::Kind::BigInt) return std::string(v.s);
  return writeJson(nodeOf(v));
}

template <class Pairs, class Value>
Value& placeMember(Pairs& members, std::unordered_map<std::string, size_t>& index, const std::string& key,
                   Value&& value) {
  if (members.size() < kScanMembers) {
    for (auto& [k, v] : members)
      if (k == key) return v = std::move(value);
    members.emplace_back(key, std::move(value));
    return members.back().second;
  }
  if (index.empty())
    for (size_t k = 0; k < members.size(); ++k) index.emplace(members[k].first, k);
  auto [it, fresh] = index.try_emplace(key, members.size());
  if (fresh) {
    members.emplace_back(key, std::move(value));
    return members.back().second;
  }
  return members[it->second].second = std::move(value);
}

class DesignSink {
 public:
  ReportDesignP result() {
    if (!design_ || !zonesArray_ || badItems_) return nullptr;
    return design_;
  }

  // The sink's side of jsonlex::readDocument.
  size_t depth() const { return frames_.size(); }
  bool inArray() const { return frames_.back().array; }
  void key(const Scalar& name) { frames_.back().key.assign(name.s); }
  void place(const Scalar& v) { value(&v, false); }
  void open(bool array) { value(nullptr, array); }
  void close() {
    OpenFrame& f = frames_.back();
    if (f.role == Role::Band && f.badItems) badItems_ = true;
    if (f.role == Role::Capture && frames_.size() >= 2 && frames_[frames_.size() - 2].role == Role::Props) {
      // The whole value of a property is read: its compact text.
      OpenFrame& parent = frames_[frames_.size() - 2];
      placeMember(*parent.props, parent.index, parent.key, writeJson(capture_));
    }
    frames_.pop_back();
  }

 private:
  std::vector<OpenFrame> frames_;
  ReportDesignP design_;
  ReportBandP band_;
  ReportItemP item_;
  JsonNode capture_;  // the property value being read, when it is an array or object
  bool zonesArray_ = false;
  bool badItems_ = false;

  void push(Role role, bool array) { frames_.push_back(OpenFrame{role, array, {}, nullptr, nullptr, {}, false}); }
  void pushProps(PropList& props) {
    props.clear();
    push(Role::Props, false);
    frames_.back().props = &props;
  }

  // One value: a scalar (v set) or the opening of an array or object.
  void value(const Scalar* v, bool array) {
    const bool container = v == nullptr;
    const bool object = container && !array;
    if (frames_.empty()) {
      if (object) {
        design_ = newDesign("etat");
        push(Role::Top, false);
      } else if (container) {
        push(Role::Skip, true);
      }
      return;
    }
    OpenFrame& f = frames_.back();
    const std::string& key = f.key;
    switch (f.role) {
      case Role::Top:
        if (key == "etat") {
          design_->name = v && v->kind == Scalar::Kind::String ? std::string(v->s) : "etat";
        } else if (key == "props") {
          design_->props.clear();
          if (object) return pushProps(design_->props);
        } else if (key == "zones") {
          design_->bands.clear();
          zonesArray_ = container && array;
          badItems_ = false;
          if (zonesArray_) return push(Role::Zones, true);
        }
        break;
      case Role::Zones:
        band_ = newBand("zone", 10);
        design_->bands.push_back(band_);
        if (object) return push(Role::Band, false);
        break;
      case Role::Band:
        if (key == "name") {
          band_->name = v && v->kind == Scalar::Kind::String ? std::string(v->s) : "zone";
        } else if (key == "height") {
          band_->height = v ? numberOf(*v, 10) : 10;
        } else if (key == "props") {
          band_->props.clear();
          if (object) return pushProps(band_->props);
        } else if (key == "items") {
          band_->items.clear();
          f.badItems = !(container && array);
          if (!f.badItems) return push(Role::Items, true);
        }
        break;
      case Role::Items:
        item_ = newItem("texte", "element", 0, 0, 20, 5);
        band_->items.push_back(item_);
        if (object) return push(Role::Item, false);
        break;
      case Role::Item:
        if (key == "kind" || key == "name") {
          const bool isString = v && v->kind == Scalar::Kind::String;
          if (key == "kind")
            item_->kind = isString ? std::string(v->s) : "texte";
          else
            item_->name = isString ? std::string(v->s) : "element";
        } else if (key.size() == 1 && (key[0] == 'x' || key[0] == 'y' || key[0] == 'w' || key[0] == 'h')) {
          const double fallback = key[0] == 'w' ? 20 : key[0] == 'h' ? 5 : 0;
          double& field = key[0] == 'x' ? item_->x : key[0] == 'y' ? item_->y : key[0] == 'w' ? item_->w : item_->h;
          field = v ? numberOf(*v, fallback) : fallback;
        } else if (key == "props") {
          item_->props.clear();
          if (object) return pushProps(item_->props);
        }
        break;
      case Role::Props:
        if (v) {
          placeMember(*f.props, f.index, key, propText(*v));
          return;
        }
        capture_ = array ? JsonNode::array() : JsonNode::object();
        push(Role::Capture, array);
        frames_.back().node = &capture_;
        return;
      case Role::Capture: {
        JsonNode* slot;
        JsonNode n = v ? nodeOf(*v) : array ? JsonNode::array() : JsonNode::object();
        if (f.array) {
          f.node->items.push_back(std::move(n));
          slot = &f.node->items.back();
        } else {
          slot = &placeMember(f.node->members, f.index, key, std::move(n));
        }
        if (container) {
          push(Role::Capture, array);
          frames_.back().node = slot;
        }
        return;
      }
      case Role::Skip: break;
    }
    if (container) push(Role::Skip, array);
  }
};

}  // namespace

ReportDesignP readDesignJson(std::string_view json) {
  // Integers beyond 64 bits are still numbers (a geometry, not a text).
  JsonReadOptions options;
  options.bigIntegersAsDoubles = true;
  DesignSink sink;
  try {
    jsonlex::Lexer lex(json, options);
    jsonlex::readDocument(lex, sink);
  } catch (const JsonError&) {
    return nullptr;
  }
  return sink.result();
}

}  // namespace varno
