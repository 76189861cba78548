// In-place access to a pandas table's columns for the limit fast paths.
#include "columns.hpp"

#include "arrow_abi.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace market {
namespace columns {

namespace {

bool is_instance(const py::object &o, const py::object &cls) {
    const int r = PyObject_IsInstance(o.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// The numpy dtype of s when it is a native one of the given kind and width.
bool native_dtype(const py::object &s, char kind, py::dtype &out) {
    py::object dt = s.attr("dtype");
    if (!py::isinstance<py::dtype>(dt)) return false;
    py::dtype d = py::reinterpret_borrow<py::dtype>(dt);
    if (d.kind() != kind || d.itemsize() != 8 || !truthy(d.attr("isnative"))) return false;
    out = d;
    return true;
}

// s.to_numpy() when it is a one-dimensional array of n elements of dtype d.
bool values(const py::object &s, std::size_t n, const py::dtype &d, py::array &out) {
    py::object arr = s.attr("to_numpy")();
    if (!py::isinstance<py::array>(arr)) return false;
    py::array a = py::reinterpret_borrow<py::array>(arr);
    if (a.ndim() != 1 || static_cast<std::size_t>(a.shape(0)) != n || !a.dtype().equal(d)) return false;
    out = a;
    return true;
}

template <typename T>
bool numeric(const py::object &s, char kind, std::size_t n, View<T> &v, py::dtype *dtype = nullptr) {
    py::dtype d;
    py::array a;
    if (!native_dtype(s, kind, d) || !values(s, n, d, a)) return false;
    v.col.base = static_cast<const char *>(a.data());
    v.col.stride = a.strides(0);
    v.owner = a;
    if (dtype) *dtype = d;
    return true;
}

// ---- Arrow storage --------------------------------------------------------------

// The non-empty chunks of an Arrow-backed column, taken from its C stream.
// Chunks outlive the stream; they are released, and the producer's buffers
// with them, when the last owner goes.
struct ArrowChunks {
    ArrowSchema schema{};
    std::vector<ArrowArray> arrays;

    ArrowChunks() = default;
    ArrowChunks(const ArrowChunks &) = delete;
    ArrowChunks &operator=(const ArrowChunks &) = delete;
    ~ArrowChunks() {
        for (ArrowArray &a : arrays)
            if (a.release) a.release(&a);
        if (schema.release) schema.release(&schema);
    }
    bool format_is(const char *f) const { return schema.format && std::strcmp(schema.format, f) == 0; }
};

using Chunks = std::shared_ptr<const ArrowChunks>;

// True when s holds its values in Arrow: pandas' ArrowDtype, or StringDtype
// with pyarrow storage ("pyarrow", and "pyarrow_numpy" of pandas 2.1 and 2.2).
bool arrow_backed(const py::object &pd, const py::object &s) {
    py::object dt = s.attr("dtype");
    if (py::hasattr(pd, "ArrowDtype") && is_instance(dt, pd.attr("ArrowDtype"))) return true;
    if (!is_instance(dt, pd.attr("StringDtype"))) return false;
    const std::string storage = py::str(dt.attr("storage"));
    return storage.compare(0, 7, "pyarrow") == 0;
}

// The chunks of an Arrow-backed column of n values, read through the public
// protocols: the array's __arrow_array__ (the pyarrow ChunkedArray it wraps)
// and that array's __arrow_c_stream__. Null when s is not Arrow-backed, the
// producer offers no stream (pyarrow before 14) or the stream fails.
Chunks arrow_chunks(const py::object &pd, const py::object &s, std::size_t n) {
    if (!arrow_backed(pd, s)) return nullptr;
    py::object values = s.attr("array");
    if (!py::hasattr(values, "__arrow_array__")) return nullptr;
    py::object chunked = values.attr("__arrow_array__")();
    if (!py::hasattr(chunked, "__arrow_c_stream__")) return nullptr;
    py::object capsule = chunked.attr("__arrow_c_stream__")();
    auto *stream = static_cast<ArrowArrayStream *>(PyCapsule_GetPointer(capsule.ptr(), "arrow_array_stream"));
    if (stream == nullptr) throw py::error_already_set();
    // The capsule releases the stream itself.
    auto chunks = std::make_shared<ArrowChunks>();
    if (stream->get_schema(stream, &chunks->schema) != 0) return nullptr;
    std::size_t total = 0;
    for (;;) {
        ArrowArray a{};
        if (stream->get_next(stream, &a) != 0) return nullptr;
        if (a.release == nullptr) break;  // end of stream
        if (a.length <= 0 || a.offset < 0 || a.n_children != 0 || a.dictionary != nullptr) {
            const bool empty = a.length == 0;
            a.release(&a);
            if (empty) continue;
            return nullptr;
        }
        chunks->arrays.push_back(a);  // the format lets an ArrowArray move bitwise
        total += static_cast<std::size_t>(a.length);
    }
    if (total != n || chunks->schema.dictionary != nullptr || chunks->schema.n_children != 0) return nullptr;
    return chunks;
}

// True when some value of the chunk is null.
bool has_nulls(const ArrowArray &a) {
    if (a.null_count == 0) return false;
    const auto *valid = a.n_buffers > 0 ? static_cast<const uint8_t *>(a.buffers[0]) : nullptr;
    if (valid == nullptr) return a.null_count > 0;
    for (int64_t i = a.offset, end = a.offset + a.length; i < end; ++i)
        if (!(valid[i >> 3] >> (i & 7) & 1)) return true;
    return false;
}

// True when s[0..n) is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF): the bytes of text that Python could hold as a str.
bool utf8_valid(const uint8_t *s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 8) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        uint32_t cp, least;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1Fu, least = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0Fu, least = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07u, least = 0x10000;
        else return false;
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const uint8_t d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3Fu);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// ---- texts by content ----------------------------------------------------------

// A text of up to 16 bytes as a key: its bytes as two words, zero-padded,
// and its length and unit width (so the tag is never 0).
struct ShortKey {
    static constexpr std::size_t kMaxBytes = 16;
    uint64_t a = 0, b = 0;
    uint32_t tag = 0;

    ShortKey() = default;
    ShortKey(const unsigned char *p, std::size_t bytes, std::size_t width)
        : tag(static_cast<uint32_t>(bytes << 3 | width)) {
        if (bytes <= 8) {
            a = limits::detail::word(p, bytes);
        } else {
            a = limits::detail::word(p, 8);
            b = limits::detail::word(p + 8, bytes - 8);
        }
    }
    bool operator==(const ShortKey &o) const { return a == o.a && b == o.b && tag == o.tag; }
    // The top `bits` bits of a product of every key bit (codes differ in
    // their last bytes, the high ones of a little-endian word).
    std::size_t hash(int bits) const {
        const uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL) ^ tag;
        return static_cast<std::size_t>((h * 0xD6E8FEB86659FD93ULL) >> (64 - bits));
    }
};

// f's results by text, for texts of up to ShortKey::kMaxBytes bytes. A
// column of many dates holds few distinct texts (a stock's name and code on
// every date), so most rows take one lookup instead of f (and, for UTF-8
// bytes, their validation). The results depend on the text alone; the map
// lives for one read of one column of n rows and stops growing at one text
// in eight rows (more distinct texts gain little) or kMaxTexts texts.
template <typename T>
class ShortTexts {
  public:
    explicit ShortTexts(std::size_t n) : max_texts_(std::min(n / 8, kMaxTexts)) {}
    const T *find(const ShortKey &k) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = k.hash(bits_);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot &s = slots_[i];
            if (s.key.tag == 0) return nullptr;
            if (s.key == k) return &s.value;
        }
    }
    void add(const ShortKey &k, const T &v) {
        if (count_ >= max_texts_) return;
        if (2 * (count_ + 1) > slots_.size()) grow();
        insert(Slot{k, v});
        ++count_;
    }

  private:
    static constexpr std::size_t kMaxTexts = std::size_t{1} << 16;
    struct Slot {
        ShortKey key;
        T value;
    };
    void insert(const Slot &s) {
        std::size_t i = s.key.hash(bits_);
        while (slots_[i].key.tag != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = s;
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
        old.swap(slots_);
        bits_ = 0;
        while ((std::size_t{1} << bits_) < slots_.size()) ++bits_;
        for (const Slot &s : old)
            if (s.key.tag != 0) insert(s);
    }

    std::vector<Slot> slots_;
    int bits_ = 0;
    std::size_t count_ = 0, max_texts_;
};

// put(first + i, f(bytes, length)) of the values i of one string chunk with
// offsets of type Off; false on a null, bytes that are not UTF-8 or offsets
// that do not describe strings. A text met before (memo) is neither
// validated nor mapped again. UTF-8 keeps ASCII bytes for ASCII characters
// only, so a byte-wise test for ASCII patterns is the character-wise one.
template <typename Off, typename F, typename Put, typename T>
bool arrow_text_chunk(const ArrowArray &a, std::size_t first, F &f, Put &put, ShortTexts<T> &memo) {
    static const uint8_t kEmpty[1] = {0};
    if (a.n_buffers != 3 || a.buffers[1] == nullptr || has_nulls(a)) return false;
    const Off *off = static_cast<const Off *>(a.buffers[1]) + a.offset;
    const auto *data = static_cast<const uint8_t *>(a.buffers[2]);
    for (int64_t i = 0; i < a.length; ++i) {
        const Off begin = off[i], end = off[i + 1];
        if (begin < 0 || end < begin || (data == nullptr && end != begin)) return false;
        const uint8_t *p = data ? data + begin : kEmpty;
        const auto len = static_cast<std::size_t>(end - begin);
        const std::size_t row = first + static_cast<std::size_t>(i);
        if (len > ShortKey::kMaxBytes) {
            if (!utf8_valid(p, len)) return false;
            put(row, f(p, len));
            continue;
        }
        const ShortKey key(p, len, 1);
        if (const T *known = memo.find(key)) {
            put(row, *known);
            continue;
        }
        if (!utf8_valid(p, len)) return false;
        const T v = f(p, len);
        memo.add(key, v);
        put(row, v);
    }
    return true;
}

template <typename F, typename Put, typename T>
bool arrow_text(const ArrowChunks &chunks, F &f, Put &put, ShortTexts<T> &memo) {
    const bool large = chunks.format_is("U");
    if (!large && !chunks.format_is("u")) return false;  // string or large_string only
    std::size_t first = 0;
    for (const ArrowArray &a : chunks.arrays) {
        if (!(large ? arrow_text_chunk<int64_t>(a, first, f, put, memo)
                    : arrow_text_chunk<int32_t>(a, first, f, put, memo)))
            return false;
        first += static_cast<std::size_t>(a.length);
    }
    return true;
}

// Doubles of an Arrow float64 column without nulls: in place for one chunk,
// else gathered into one new array.
bool arrow_float64(const Chunks &chunks, std::size_t n, View<double> &v) {
    if (!chunks->format_is("g")) return false;
    for (const ArrowArray &a : chunks->arrays)
        if (a.n_buffers != 2 || a.buffers[1] == nullptr || has_nulls(a)) return false;
    auto data = [](const ArrowArray &a) { return static_cast<const double *>(a.buffers[1]) + a.offset; };
    if (chunks->arrays.size() == 1) {
        v.owner = py::capsule(new Chunks(chunks), [](void *p) { delete static_cast<Chunks *>(p); });
        v.col.base = reinterpret_cast<const char *>(data(chunks->arrays[0]));
    } else {
        py::array_t<double> all(static_cast<py::ssize_t>(n));
        double *dst = all.mutable_data();
        for (const ArrowArray &a : chunks->arrays) dst = std::copy(data(a), data(a) + a.length, dst);
        v.col.base = reinterpret_cast<const char *>(all.data());
        v.owner = std::move(all);
    }
    v.col.stride = sizeof(double);
    v.arrow = true;
    return true;
}

// ---- str objects -----------------------------------------------------------------

// put(i, f(units, length)) of every value i of a text column whose every
// value is a string (f takes code units of 1, 2 or 4 bytes); false on
// anything else.
template <typename F, typename Put>
bool text_map(const py::object &pd, const py::object &s, std::size_t n, F f, Put put) {
    using T = decltype(f(static_cast<const uint8_t *>(nullptr), std::size_t{0}));
    py::object dt = s.attr("dtype");
    const bool text = py::isinstance<py::dtype>(dt) ? py::reinterpret_borrow<py::dtype>(dt).kind() == 'O'
                                                    : is_instance(dt, pd.attr("StringDtype"));
    ShortTexts<T> memo(n);
    if (Chunks chunks = arrow_chunks(pd, s, n)) return arrow_text(*chunks, f, put, memo);
    if (!text) return false;
    py::array a;
    if (!values(s, n, py::dtype("O"), a)) return false;
    const char *base = static_cast<const char *>(a.data());
    const py::ssize_t stride = a.strides(0);
    // Columns often hold the same str object in many rows (a stock's name on
    // every date): the results of recently seen objects are kept by address.
    // The array holds every object and no Python code runs in the loop, so
    // an address stands for one unchanged str throughout.
    std::size_t slots = 1;  // up to 2^16: a market's stocks, mostly without collisions
    while (slots < n && slots < (std::size_t{1} << 16)) slots <<= 1;
    std::vector<const PyObject *> seen(slots, nullptr);
    std::vector<T> seen_value(slots);
    // A table of many dates holds a str object per row, scattered in memory:
    // each is fetched some rows ahead, with the line after its start: a short
    // str's characters follow its header and often begin or end there.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const char *ahead;
            std::memcpy(&ahead, base + static_cast<py::ssize_t>(i + kAhead) * stride, sizeof ahead);
            if (ahead) {
                NV_PREFETCH(ahead);
                NV_PREFETCH(ahead + 64);
            }
        }
        PyObject *o;
        std::memcpy(&o, base + static_cast<py::ssize_t>(i) * stride, sizeof o);
        const std::size_t slot = reinterpret_cast<std::uintptr_t>(o) / 16 & (slots - 1);
        if (seen[slot] == o && o != nullptr) {
            put(i, seen_value[slot]);
            continue;
        }
        if (o == nullptr || !PyUnicode_CheckExact(o)) return false;
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(o) < 0) throw py::error_already_set();
#endif
        const std::size_t len = static_cast<std::size_t>(PyUnicode_GET_LENGTH(o));
        const auto kind = static_cast<std::size_t>(PyUnicode_KIND(o));
        const auto *units = static_cast<const unsigned char *>(PyUnicode_DATA(o));
        const bool short_text = len * kind <= ShortKey::kMaxBytes;
        const ShortKey key = short_text ? ShortKey(units, len * kind, kind) : ShortKey();
        const T *known = short_text ? memo.find(key) : nullptr;
        T v;
        if (known) {
            v = *known;
        } else {
            switch (kind) {
                case PyUnicode_1BYTE_KIND: v = f(PyUnicode_1BYTE_DATA(o), len); break;
                case PyUnicode_2BYTE_KIND: v = f(PyUnicode_2BYTE_DATA(o), len); break;
                default: v = f(PyUnicode_4BYTE_DATA(o), len); break;
            }
            if (short_text) memo.add(key, v);
        }
        put(i, v);
        seen[slot] = o;
        seen_value[slot] = v;
    }
    return true;
}

// Dense ids of texts: equal texts (the same code units of the same width)
// get one id, numbered in order of first appearance. Texts of up to 16 bytes
// (codes such as sh600000 or 600000.SH) are keyed by their bytes as two
// words; longer ones by a hash and compared where they lie, so they must stay
// in place while ids are made.
class TextIds {
  public:
    template <typename Ch>
    uint32_t operator()(const Ch *s, std::size_t len) {
        const auto *p = reinterpret_cast<const unsigned char *>(s);
        const std::size_t bytes = len * sizeof(Ch);
        if (2 * (texts_.size() + 1) > slots_.size()) grow();
        Slot want{0, 0, static_cast<uint32_t>(kLong | sizeof(Ch)), kEmpty};
        if (bytes <= ShortKey::kMaxBytes) {
            const ShortKey key(p, bytes, sizeof(Ch));
            want = Slot{key.a, key.b, key.tag, kEmpty};
        } else {
            want.a = 0x9E3779B97F4A7C15ULL * bytes;
            for (std::size_t i = 0; i < bytes; i += 8)
                want.a = mix(want.a ^ load(p + i, bytes - i < 8 ? bytes - i : 8));
        }
        for (std::size_t i = home(want);; i = (i + 1) & (slots_.size() - 1)) {
            Slot &slot = slots_[i];
            if (slot.id == kEmpty) {
                slot = want;
                slot.id = static_cast<uint32_t>(texts_.size());
                texts_.push_back({p, bytes});
                return slot.id;
            }
            if (slot.a == want.a && slot.b == want.b && slot.tag == want.tag &&
                (bytes <= ShortKey::kMaxBytes || std::memcmp(texts_[slot.id].data, p, bytes) == 0))
                return slot.id;
        }
    }
    std::size_t count() const { return texts_.size(); }

  private:
    // a, b: the bytes (up to 16) or a's hash of them; tag: length and width,
    // or kLong and the width.
    struct Slot {
        uint64_t a, b;
        uint32_t tag, id;
    };
    struct Text {
        const unsigned char *data;
        std::size_t bytes;
    };
    static constexpr uint32_t kEmpty = UINT32_MAX, kLong = 1u << 31;

    // Up to 8 bytes as one word, zero-padded.
    static uint64_t load(const unsigned char *p, std::size_t bytes) { return limits::detail::word(p, bytes); }
    // A 64-bit finalizer (every input bit moves every output bit): codes
    // differ in their last bytes, the high ones of a little-endian word.
    static uint64_t mix(uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ h >> 33;
    }
    std::size_t home(const Slot &s) const {
        return static_cast<std::size_t>(mix(s.a ^ mix(s.b ^ s.tag))) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size(), Slot{0, 0, 0, kEmpty});
        old.swap(slots_);
        for (const Slot &s : old) {
            if (s.id == kEmpty) continue;
            std::size_t i = home(s);
            while (slots_[i].id != kEmpty) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::vector<Text> texts_;  // by id: where each text lies
};

}  // namespace

bool plain_frame(const py::object &pd, const py::object &df, std::size_t &n) {
    if (reinterpret_cast<PyObject *>(Py_TYPE(df.ptr())) != pd.attr("DataFrame").ptr()) return false;
    py::object index = df.attr("index");
    if (!truthy(df.attr("columns").attr("is_unique")) || !truthy(index.attr("is_unique"))) return false;
    n = py::len(index);
    return n > 0;
}

py::object series(const py::object &pd, const py::object &df, const char *name) {
    py::str key(name);
    const int has = PySequence_Contains(df.attr("columns").ptr(), key.ptr());
    if (has < 0) throw py::error_already_set();
    if (has == 0) return py::none();
    py::object s = df[key];
    if (reinterpret_cast<PyObject *>(Py_TYPE(s.ptr())) != pd.attr("Series").ptr()) return py::none();
    return s;
}

bool float64(const py::object &pd, const py::object &s, std::size_t n, View<double> &v) {
    if (s.is_none()) return false;
    if (Chunks chunks = arrow_chunks(pd, s, n)) return arrow_float64(chunks, n, v);
    return numeric(s, 'f', n, v);
}

bool int64(const py::object &s, std::size_t n, View<int64_t> &v) { return !s.is_none() && numeric(s, 'i', n, v); }

bool dates(const py::object &s, std::size_t n, View<int64_t> &v, int64_t &per_day) {
    py::dtype d;
    if (s.is_none() || !numeric(s, 'M', n, v, &d)) return false;
    const std::string unit = py::str(d);
    if (unit == "datetime64[s]") per_day = 86400LL;
    else if (unit == "datetime64[ms]") per_day = 86400LL * 1000;
    else if (unit == "datetime64[us]") per_day = 86400LL * 1000000;
    else if (unit == "datetime64[ns]") per_day = 86400LL * 1000000000;
    else return false;
    return true;
}

namespace {

// out[i] = v, into an out of n values.
template <typename T>
auto into(std::vector<T> &out, std::size_t n) {
    out.resize(n);
    return [to = out.data()](std::size_t i, T v) { to[i] = v; };
}

}  // namespace

bool name_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out) {
    return !s.is_none() && text_map(pd, s, n, [](const auto *p, std::size_t len) { return limits::name_bits(p, len); },
                                    into(out, n));
}

bool code_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out) {
    return !s.is_none() && text_map(pd, s, n, [](const auto *p, std::size_t len) { return limits::code_bits(p, len); },
                                    into(out, n));
}

bool text_ids(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint32_t> &out,
              std::size_t &count) {
    if (s.is_none()) return false;
    TextIds ids;
    if (!text_map(pd, s, n, [&ids](const auto *p, std::size_t len) { return ids(p, len); }, into(out, n)))
        return false;
    count = ids.count();
    return true;
}

bool code_bits_ids(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &bits,
                   std::vector<uint16_t> &ids, std::size_t &count) {
    if (s.is_none()) return false;
    TextIds text_ids;
    struct Code {
        uint32_t id;
        uint8_t bits;
    };
    bits.resize(n);
    ids.resize(n);
    auto read = [&text_ids](const auto *p, std::size_t len) { return Code{text_ids(p, len), limits::code_bits(p, len)}; };
    auto put = [id_to = ids.data(), bits_to = bits.data()](std::size_t i, Code c) {
        id_to[i] = static_cast<uint16_t>(c.id);
        bits_to[i] = c.bits;
    };
    if (!text_map(pd, s, n, read, put)) return false;
    count = text_ids.count();
    if (count > std::size_t{1} << 16) {
        std::vector<uint16_t>().swap(ids);
        count = 0;
    }
    return true;
}

py::object derived_price_dtype(const py::object &pd, const py::object &prev) {
    py::dtype d;
    if (native_dtype(prev, 'f', d)) return py::none();
    // The steps on two plain prices: a product, then a function of floats.
    py::object sample = pd.attr("Series")(py::make_tuple(1.0, 2.0), py::arg("dtype") = prev.attr("dtype"));
    py::object product = sample * py::float_(1.1);
    py::object mapped = product.attr("map")(py::cpp_function([](double x) { return x; }));
    py::object dt = mapped.attr("dtype");
    if (py::isinstance<py::dtype>(dt)) return native_dtype(mapped, 'f', d) ? py::none() : py::object();
    return dt.equal(prev.attr("dtype")) ? dt : py::object();
}

py::object quotient_dtype(const py::object &pd, const py::object &close, const py::object &up,
                          const py::object &prev) {
    py::dtype d;
    if (native_dtype(close, 'f', d) && native_dtype(up, 'f', d) && native_dtype(prev, 'f', d)) return py::none();
    auto one = [&pd](const py::object &s) {
        return pd.attr("Series")(py::make_tuple(1.0), py::arg("dtype") = s.attr("dtype"));
    };
    return ((one(close) - one(up)) / one(prev)).attr("dtype");
}

py::array_t<double> float_array(std::size_t n) { return py::array_t<double>(static_cast<py::ssize_t>(n)); }

py::array_t<int64_t> int_array(std::size_t n) { return py::array_t<int64_t>(static_cast<py::ssize_t>(n)); }

}  // namespace columns
}  // namespace market
