// Test support: configuration and game directories for end-to-end tests.
#include "support/game_fixture.h"

#include "support/console_text.h"

HostFixture::HostFixture() {
  make_dir(config());
  write_file(config() + "corvanth.data", "logfile " + log_file() + "\n");
  write_game_list();
}

std::string HostFixture::add_game(const std::string& dir, const std::string& text) {
  std::string prefix = game(dir);
  make_dir(prefix);
  write_file(prefix + "detail.data", text);
  games_.push_back(prefix);
  write_game_list();
  return prefix;
}

void HostFixture::write_game_list() const {
  std::string list = "; games of this test\n";
  for (const auto& g : games_) list += g + "\n";
  write_file(config() + "gamelist.data", list);
}

ProgramRun HostFixture::run(const std::vector<std::string>& args) const {
#ifdef CORVANTH_BIN
  std::vector<std::string> all{"-path", config()};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(CORVANTH_BIN, all, root());
#else
  (void)args;
  return ProgramRun{};
#endif
}

std::string HostFixture::load_transcript(const std::string& heading,
                                         const std::string& game_dir) const {
  return kBanner + "* " + heading + "\n" + "- Config file " + config() +
         "corvanth.data read successfully\n" + "- Game list " + config() +
         "gamelist.data read successfully\n" + "- Detail file " + game_dir +
         "detail.data read successfully\n";
}

std::string detail_text(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "name " + name + "\n";
  for (const auto& l : lines) text += l + "\n";
  return text;
}
