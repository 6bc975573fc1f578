// Installing an announced installer file: the hand-off command lines, the start of the file, and
// the flow with the recording fake and a real BackendControl.
#include "updates/install_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <sstream>

#include "platform/windows_data/installer_handoff.h"
#include "support/update_flow_support.h"
#include "support/update_support.h"

namespace {

using namespace update_flow_support;
using namespace update_support;

// A path that a shell would split or expand in several ways.
const std::string kAwkwardName = "Mise à jour \"v2\" $HOME 'x' ; echo";

TEST(InstallerHandOff, PowerShellReadsThePathFromItsEnvironment) {
  for (const std::string& path :
       {std::string("C:\\Temp\\setup.exe"), kAwkwardName, std::string()}) {
    auto spec = platform::powershell_handoff(path, updates::kInstallerPathVariable,
                                             updates::kInstallerArguments);
    EXPECT_EQ(spec.program, "powershell");
    EXPECT_EQ(spec.args, (std::vector<std::string>{
                             "-NoProfile", "-WindowStyle", "Hidden", "-Command",
                             "Start-Process -FilePath $env:OMBELUNE_MAJ_EXE -ArgumentList "
                             "'/P','/UPDATE','/R'"}));
    ASSERT_EQ(spec.extra_env.size(), 1u);
    EXPECT_EQ(spec.extra_env[0].first, "OMBELUNE_MAJ_EXE");
    EXPECT_EQ(spec.extra_env[0].second, path) << "the path exactly as received";
    EXPECT_FALSE(spec.detached) << "PowerShell is waited for";
  }
}

// An installer script that records its arguments, the variable and (when given) what the backend
// had received when it started, then renames the record into place so that a reader never sees
// half of it.
std::filesystem::path write_recording_installer(const TempDir& dir, const std::string& name,
                                                const std::filesystem::path& backend_input = {}) {
  auto path = dir / name;
  auto record = dir / "record";
  std::string copy_input = backend_input.empty() ? "" : "; cat '" + backend_input.string() + "'";
  write_file(path, "#!/bin/sh\n{ echo \"$*\"; echo \"$OMBELUNE_MAJ_EXE\"" + copy_input + "; } > '" +
                       record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                       record.string() + "'\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::optional<std::string> wait_for_file(const std::filesystem::path& path) {
  if (!patience::wait_until([&] { return std::filesystem::exists(path); })) return std::nullopt;
  return read_file(path);
}

// The installer must outlive the program that hands off to it: started in a session of its own
// (so the end of ours does not reach it), and not waited for.
TEST(InstallerHandOff, InstallerRunsOnInASessionOfItsOwn) {
  TempDir dir;
  const auto installer = dir / "setup.run";  // a plain name: it stands in /proc/<pid>/stat
  const auto go = dir / "go";
  write_file(installer, "#!/bin/sh\nawk '{ print $1, $6 }' /proc/$$/stat > '" +
                            (dir / "ids.tmp").string() + "'\nmv '" + (dir / "ids.tmp").string() +
                            "' '" + (dir / "ids").string() + "'\nwhile [ ! -e '" + go.string() +
                            "' ]; do sleep 0.05; done\n: > '" + (dir / "done").string() + "'\n");
  std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
  auto handing_off = std::async(std::launch::async,
                                [&] { return updates::hand_off_installer(installer.string()); });
  const bool returned = handing_off.wait_for(patience::kLimit) == std::future_status::ready;
  write_file(go, "");  // the installer runs until now
  ASSERT_TRUE(returned) << "the hand-off waited for the installer";
  ASSERT_TRUE(handing_off.get().ok());
  auto ids = wait_for_file(dir / "ids");
  ASSERT_TRUE(ids.has_value()) << "the installer did not run";
  std::istringstream fields(*ids);
  long pid = 0, session = 0;
  fields >> pid >> session;
  EXPECT_EQ(session, pid) << "leads a session of its own";
  EXPECT_NE(session, static_cast<long>(getsid(0)));
  // Its end, before the folder goes: an installer left looking for "go" would run for ever.
  EXPECT_TRUE(wait_for_file(dir / "done").has_value());
}

TEST(InstallerHandOff, StartsTheNamedFileWithItsArgumentsAndVariable) {
  TempDir dir;
  auto installer = write_recording_installer(dir, kAwkwardName);
  auto status = updates::hand_off_installer(installer.string());
  ASSERT_TRUE(status.ok()) << status.error();
  auto record = wait_for_file(dir / "record");
  ASSERT_TRUE(record.has_value()) << "the installer did not run";
  EXPECT_EQ(*record, "/P /UPDATE /R\n" + installer.string() + "\n");
}

// Runs `body` with `folder` as the working folder, then goes back.
template <class F>
void in_working_folder(const std::filesystem::path& folder, F&& body) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  body();
  std::filesystem::current_path(old);
}

TEST(InstallerHandOff, RelativePathIsTakenFromTheWorkingFolder) {
  // A script named like an option: started by a relative name, its interpreter would read the
  // name as "-c" and run "/P" instead of the script.
  for (const std::string name : {"-c", "setup.run"}) {
    TempDir dir;
    write_recording_installer(dir, name);
    platform::Status status = platform::Error{"not run"};
    in_working_folder(dir.path(), [&] { status = updates::hand_off_installer(name); });
    ASSERT_TRUE(status.ok()) << name << ": " << status.error();
    auto record = wait_for_file(dir / "record");
    ASSERT_TRUE(record.has_value()) << name << ": the installer did not run";
    EXPECT_EQ(*record, "/P /UPDATE /R\n" + name + "\n")
        << "the variable holds the path as announced";
  }
}

TEST(InstallerHandOff, RefusesWhatCannotBeStarted) {
  TempDir dir;
  write_file(dir / "not-executable", "#!/bin/sh\n");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::string path;
    std::string reason;  // how the error begins
  } cases[] = {
      {"empty path", "", "no installer path"},
      {"missing file", (dir / "missing").string(), "installer not found: "},
      {"a folder", (dir / "folder").string(), "installer is not a file"},
      {"not executable", (dir / "not-executable").string(), "installer is not executable"},
  };
  for (const auto& c : cases) {
    const platform::Status status = updates::hand_off_installer(c.path);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().substr(0, c.reason.size()), c.reason) << c.name;
  }
}

class InstallFileTest : public ::testing::Test {
 protected:
  void SetUp() override { app_->add_window(std::string(shell::kMainLabel)); }

  void run_until(const std::string& last_entry, backend::BackendControlRef control,
                 std::string path) {
    std::thread([app = app_, control, path] {
      updates::install_update_file(app, control, path);
      app->log->add("flow ended");
    }).detach();
    ASSERT_TRUE(app_->log->wait_for(last_entry)) << "never reached: " << last_entry << "\n"
                                                 << dump(app_->log->entries());
  }
  std::string confirmation() const {
    return dialog_entry(true, false, texts_.title, texts_.file_update_verified,
                        std::pair{texts_.install, texts_.later});
  }

  std::shared_ptr<fake::FakeApp> app_ = fake::FakeApp::create();
  const updates::UpdateTexts texts_ = updates::update_texts();
  TempDir dir_;
};

TEST_F(InstallFileTest, ConfirmedFileIsHandedOffAfterBackupAndStop) {
  FakeBackend backend(app_->log, "SAUVEGARDE_OK");
  auto installer = write_recording_installer(dir_, "setup file.run", backend.input_file);
  app_->fake_dialogs.answer({true});
  run_until("flow ended", backend.control, installer.string());

  ASSERT_TRUE(app_->log->wait_for("backend: ARRET"));
  const auto log = app_->log->entries();
  expect_in_order(log, {confirmation(), "backend: SAUVEGARDE", fermeture_entry(),
                        "quitting at ARRET: yes", "exit 0"});
  EXPECT_GT(position(log, "backend: ARRET"), position(log, fermeture_entry()));
  EXPECT_TRUE(backend::QUITTING.load());
  auto record = wait_for_file(dir_ / "record");
  ASSERT_TRUE(record.has_value());
  // The stop was awaited: the backend had ended, with "ARRET" received, before the hand-off.
  EXPECT_EQ(*record, "/P /UPDATE /R\n" + installer.string() + "\nSAUVEGARDE\nARRET\n");
}

TEST_F(InstallFileTest, LaterDoesNothing) {
  FakeBackend backend(app_->log, "SAUVEGARDE_OK");
  app_->fake_dialogs.answer({false});
  updates::install_update_file(app_, backend.control, "/nonexistent/setup");
  EXPECT_EQ(app_->log->entries(), std::vector<std::string>{confirmation()});
  EXPECT_FALSE(backend::QUITTING.load());
}

TEST_F(InstallFileTest, FailedBackupWarnsWithoutWaiting) {
  FakeBackend backend(app_->log, "SAUVEGARDE_ECHEC");
  app_->fake_dialogs.answer({true});
  run_until("flow ended", backend.control, "/nonexistent/setup");
  const auto log = app_->log->entries();
  expect_in_order(log, {confirmation(), "backend: SAUVEGARDE",
                        dialog_entry(false, true, texts_.title, texts_.backup_failed)});
  EXPECT_EQ(position(log, fermeture_entry()), -1);
  EXPECT_EQ(position(log, "backend: ARRET"), -1);
  EXPECT_FALSE(backend::QUITTING.load());
}

TEST_F(InstallFileTest, FailedHandOffWarnsBlockingThenRestarts) {
  for (const std::string& path : {std::string(), (dir_ / "missing").string()}) {
    auto app = fake::FakeApp::create();
    app->add_window(std::string(shell::kMainLabel));
    FakeBackend backend(app->log, "SAUVEGARDE_OK");
    app->fake_dialogs.answer({true, true});
    std::thread([app, control = backend.control, path] {
      updates::install_update_file(app, control, path);
    }).detach();
    ASSERT_TRUE(app->log->wait_for("restart")) << dump(app->log->entries());
    expect_in_order(app->log->entries(),
                    {"backend: SAUVEGARDE", fermeture_entry(),
                     dialog_entry(true, true, texts_.title, texts_.install_failed), "restart"});
    EXPECT_EQ(backend.received(), "SAUVEGARDE\nARRET\n") << "stopped before the hand-off";
    EXPECT_EQ(position(app->log->entries(), "exit 0"), -1) << path;
  }
}

}  // namespace
