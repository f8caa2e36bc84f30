#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// XXH64, a fast 64-bit hash that is not cryptographic: it tells whether two runs of bytes are the
// same (a file as it was sent and as it is now), not whether someone forged one of them. Fed in
// pieces of any size, it gives what it gives for the whole run at once.
namespace ostrel {

class Xxh64 {
 public:
  explicit Xxh64(std::uint64_t seed = 0) noexcept { reset(seed); }

  void reset(std::uint64_t seed = 0) noexcept {
    lanes_[0] = seed + kPrime1 + kPrime2;
    lanes_[1] = seed + kPrime2;
    lanes_[2] = seed;
    lanes_[3] = seed - kPrime1;
    seed_ = seed;
    total_ = 0;
    buffered_ = 0;
  }

  void update(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    total_ += n;
    if (buffered_ > 0) {
      const std::size_t take = n < kStripe - buffered_ ? n : kStripe - buffered_;
      std::memcpy(buffer_ + buffered_, p, take);
      buffered_ += take;
      p += take;
      n -= take;
      if (buffered_ < kStripe) return;
      stripe(buffer_);
      buffered_ = 0;
    }
    for (; n >= kStripe; p += kStripe, n -= kStripe) stripe(p);
    if (n > 0) std::memcpy(buffer_, p, n);
    buffered_ = n;
  }

  std::uint64_t digest() const noexcept {
    std::uint64_t h;
    if (total_ >= kStripe) {
      h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
          std::rotl(lanes_[3], 18);
      for (const std::uint64_t lane : lanes_) h = (h ^ round(0, lane)) * kPrime1 + kPrime4;
    } else {
      h = seed_ + kPrime5;
    }
    h += total_;
    const unsigned char* p = buffer_;
    std::size_t n = buffered_;
    for (; n >= 8; p += 8, n -= 8) h = std::rotl(h ^ round(0, load64(p)), 27) * kPrime1 + kPrime4;
    if (n >= 4) {
      h = std::rotl(h ^ (load32(p) * kPrime1), 23) * kPrime2 + kPrime3;
      p += 4;
      n -= 4;
    }
    for (; n > 0; ++p, --n) h = std::rotl(h ^ (*p * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
  }

  /// The hash of `bytes` at once.
  static std::uint64_t of(std::string_view bytes, std::uint64_t seed = 0) noexcept {
    Xxh64 hash(seed);
    hash.update(bytes);
    return hash.digest();
  }

 private:
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
  static constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
  static constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;
  static constexpr std::size_t kStripe = 32;

  // Little-endian loads, as the algorithm reads its input.
  static std::uint64_t load64(const unsigned char* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
  }
  static std::uint64_t load32(const unsigned char* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
  }

  static std::uint64_t round(std::uint64_t lane, std::uint64_t input) noexcept {
    return std::rotl(lane + input * kPrime2, 31) * kPrime1;
  }

  void stripe(const unsigned char* p) noexcept {
    lanes_[0] = round(lanes_[0], load64(p));
    lanes_[1] = round(lanes_[1], load64(p + 8));
    lanes_[2] = round(lanes_[2], load64(p + 16));
    lanes_[3] = round(lanes_[3], load64(p + 24));
  }

  std::uint64_t lanes_[4];
  std::uint64_t seed_;
  std::uint64_t total_;
  unsigned char buffer_[kStripe];
  std::size_t buffered_;
};

}  // namespace ostrel
