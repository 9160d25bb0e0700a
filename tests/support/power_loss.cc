#include "support/power_loss.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/board.h"

namespace {

uint64_t inode(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

void PowerLoss::begin() {
  std::filesystem::remove_all(shadow);
  std::filesystem::create_directories(shadow);
  for (const auto& e : std::filesystem::recursive_directory_iterator(board)) {
    if (!e.is_regular_file()) continue;
    std::filesystem::copy_file(e.path(), shadow + "/ino-" + std::to_string(inode(e.path())));
  }
  // The directory's entries as of now.
  std::ofstream out(shadow + "/listing", std::ios::trunc);
  for (const auto& e : std::filesystem::directory_iterator(board)) {
    if (e.is_regular_file()) out << e.path().filename().string() << ' ' << inode(e.path()) << '\n';
  }
}

void PowerLoss::before(HostOp previous, const std::string& previous_name, HostOp op, const std::string&) {
  const auto linux_path = [&](const std::string& name) {
    std::string p = name;
    if (p.rfind("X:", 0) == 0) p = board + "/" + p.substr(2);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!p.empty() && p[0] != '/') p = board + "/" + p;
    return p;
  };
  if (previous == HostOp::Sync) {
    const std::string path = linux_path(previous_name);
    if (inode(path) != 0) {
      std::filesystem::copy_file(path, shadow + "/ino-" + std::to_string(inode(path)),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  if (previous == HostOp::SyncDir) {
    std::ofstream out(shadow + "/listing", std::ios::trunc);
    for (const auto& e : std::filesystem::directory_iterator(board)) {
      if (e.is_regular_file()) out << e.path().filename().string() << ' ' << inode(e.path()) << '\n';
    }
  }
  // A remove, or a rename over an existing name, would free an inode that
  // the durable entries may still name: keep a link to each.
  if (op == HostOp::Remove || op == HostOp::Rename) {
    for (const auto& e : std::filesystem::directory_iterator(board)) {
      if (!e.is_regular_file()) continue;
      const std::string keep = shadow + "/keep-" + std::to_string(inode(e.path()));
      if (!file_exists(keep)) ::link(e.path().c_str(), keep.c_str());
    }
  }
}

bool PowerLoss::drop_what_was_not_durable() {
  std::map<uint64_t, std::string> holder;  // a link that reaches each inode
  for (const auto& e : std::filesystem::directory_iterator(board)) {
    if (e.is_regular_file()) holder[inode(e.path())] = e.path();
  }
  for (const auto& e : std::filesystem::directory_iterator(shadow)) {
    const std::string f = e.path().filename();
    if (f.rfind("keep-", 0) == 0) holder[std::stoull(f.substr(5))] = e.path();
  }
  std::ifstream in(shadow + "/listing");
  std::vector<std::pair<std::string, uint64_t>> listing;
  std::string name;
  uint64_t ino;
  while (in >> name >> ino) listing.emplace_back(name, ino);
  // The names are linked anew in a side directory first: a name may move
  // to an inode that only a current name still reaches.
  const std::string side = shadow + "/side";
  std::filesystem::remove_all(side);
  std::filesystem::create_directories(side);
  for (const auto& [n, i] : listing) {
    if (holder.count(i) == 0) return false;
    if (::link(holder[i].c_str(), (side + "/" + n).c_str()) != 0) return false;
  }
  for (const auto& e : std::filesystem::directory_iterator(board)) {
    if (e.is_regular_file()) std::filesystem::remove(e.path());
  }
  for (const auto& [n, i] : listing) std::filesystem::rename(side + "/" + n, board + "/" + n);
  // Each file's content as of its last sync; a file never synced is empty.
  for (const auto& e : std::filesystem::recursive_directory_iterator(board)) {
    if (!e.is_regular_file()) continue;
    const std::string copy = shadow + "/ino-" + std::to_string(inode(e.path()));
    const auto want = file_exists(copy) ? read_file(copy) : std::vector<uint8_t>{};
    if (read_file(e.path()) == want) continue;  // untouched: its times stay
    std::ofstream out(e.path(), std::ios::binary | std::ios::trunc);  // the same inode
    out.write(reinterpret_cast<const char*>(want.data()), static_cast<std::streamsize>(want.size()));
  }
  return true;
}
