// The maintenance test rig: a mask whose ID field's records have a chosen
// length, the maintenance on it with its messages captured, and generated
// look-up files with sorted parts, tails, duplicates within and across
// chunks and against the sorted part, deleted records and odd bytes.
#pragma once

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lookup/file_maintenance.h"
#include "lookup_rig.h"

namespace kro::test {

struct MaintenanceRig {
  // record_length: 20 key bytes, 2 line-end bytes and the text fields between.
  explicit MaintenanceRig(int record_length = 82, MaintenanceLimits limits = {})
      : maintenance(rig.fx.shell, rig.mask, rig.lookup.state, rig.lookup.files, limits) {
    id = rig.add("ID", "PART", 20);
    for (int left = record_length - 22; left > 0; left -= 50)
      rig.add("AN", "TEXT", static_cast<int16_t>(std::min(left, 50)));
    rig.prepare();
    path = rig.lookup.files.path_for(id);
    rig.lookup.set_maintenance(&maintenance);
  }

  // Messages to `said`; the pack question gets the answer.
  void batch(char answer = 'Y') { rig.batch(answer); }
  std::string said() const { return rig.said.str(); }
  void put(const std::string& bytes) const { rig.put(path, bytes); }
  std::string disk() const { return rig.disk(path); }
  std::string disk(std::string_view name) const { return rig.disk(name); }
  Dos& dos() { return rig.fx.dos; }

  LookupRig rig;
  FileMaintenance maintenance;
  int16_t id = 0;
  std::string path;
};

// A record: the key padded to 20 bytes, then the body cut or padded with
// blanks to fill the record, then CR LF.
inline std::string make_record(std::string key, std::string body, int record_length) {
  key.resize(20, ' ');
  body.resize(static_cast<size_t>(record_length - 22), ' ');
  return key + body + "\r\n";
}

inline std::string header_record(long sorted_count, int record_length) {
  std::string h = "\x01" + std::to_string(sorted_count);
  h.resize(static_cast<size_t>(record_length - 2), ' ');
  return h + "\r\n";
}

inline bool key_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

struct FileShape {
  int record_length = 82;
  int sorted = 0;               // data records of the sorted part
  bool header_in_tail = false;  // sorted count 0: the header is a tail record
  int tail = 0;
  int key_pool = 0;         // distinct new keys the tail draws from; 0: all different
  int overlap_percent = 0;  // tail keys taken from the sorted part
  int deleted_percent = 0;
  bool scrambled_sorted = false;  // a sorted part that is not in order
  bool odd_bytes = false;         // keys from 0x80 up, NUL bytes in bodies
};

inline std::string random_key(std::mt19937& rng, bool odd) {
  std::uniform_int_distribution<int> len(1, 20), letter(0, 25), pick(0, 99);
  std::string k;
  int n = len(rng);
  for (int i = 0; i < n; ++i) {
    int p = pick(rng);
    if (odd && p < 8)
      k += static_cast<char>(0x80 + pick(rng));  // up to 0xE3, below the deleted mark
    else if (odd && p < 10 && i == 0)
      k += '\xFF';
    else
      k += static_cast<char>('A' + letter(rng));
  }
  k.resize(20, ' ');
  return k;
}

inline std::string random_body(std::mt19937& rng, int serial, bool odd) {
  std::string b = "#" + std::to_string(serial) + " ";
  std::uniform_int_distribution<int> pick(0, 99), letter(0, 25);
  for (int i = 0; i < 12; ++i) {
    int p = pick(rng);
    b += odd && p < 15 ? '\0' : static_cast<char>('a' + letter(rng));
  }
  return b;
}

// A whole file image of the shape.
inline std::string make_file(const FileShape& s, std::mt19937& rng) {
  const int L = s.record_length;
  std::uniform_int_distribution<int> percent(0, 99);
  int serial = 0;
  std::set<std::string, decltype(&key_less)> unique(&key_less);
  while (static_cast<int>(unique.size()) < s.sorted) unique.insert(random_key(rng, s.odd_bytes));
  std::vector<std::string> sorted_keys(unique.begin(), unique.end());
  std::vector<std::string> sorted;
  for (const std::string& k : sorted_keys) {
    std::string r = make_record(k, random_body(rng, ++serial, s.odd_bytes), L);
    if (percent(rng) < s.deleted_percent) r[0] = '\xFE';
    sorted.push_back(r);
  }
  if (s.scrambled_sorted && sorted.size() > 2)
    for (int i = 0; i < 3; ++i)
      std::swap(sorted[rng() % sorted.size()], sorted[rng() % sorted.size()]);
  std::vector<std::string> pool;
  for (int i = 0; i < s.key_pool; ++i) pool.push_back(random_key(rng, s.odd_bytes));

  long sorted_count = s.header_in_tail ? 0 : s.sorted + 1;
  std::string image = header_record(sorted_count, L);
  for (const std::string& r : sorted) image += r;
  for (int i = 0; i < s.tail; ++i) {
    std::string key;
    if (!sorted_keys.empty() && percent(rng) < s.overlap_percent)
      key = sorted_keys[rng() % sorted_keys.size()];
    else if (!pool.empty())
      key = pool[rng() % pool.size()];
    else
      key = random_key(rng, s.odd_bytes);
    std::string r = make_record(key, random_body(rng, ++serial, s.odd_bytes), L);
    if (percent(rng) < s.deleted_percent) r[0] = '\xFE';
    image += r;
  }
  return image;
}

}  // namespace kro::test
