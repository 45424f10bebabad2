// The network settings file: written whole in its fixed order through the
// atomic writer, a failed save leaving the old file and a status line, and
// read once per run as its line rules say.
#include "bind_stores_fixture.h"
#include "launcher/netplay_internal.h"
#include "netplay_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using launcher_test::FakeNetplay;
using launcher_test::NetplayModelTest;

class NetplaySettingsFileTest : public NetplayModelTest {
protected:
    void write_file(const std::string &text)
    {
        std::filesystem::create_directories("saves/netplay");
        bind_test::write_text(kNetworkSettingsPath, text);
    }
    std::string file_text() const { return bind_test::read_text(kNetworkSettingsPath); }

    TempCwd cwd_;
};

TEST_F(NetplaySettingsFileTest, SaveWritesTheThreeLinesInOrder)
{
    np_copy(model->lobby_url, sizeof model->lobby_url, "wss://lobby.example/v2");
    np_copy(model->host_ip_text, sizeof model->host_ip_text, "192.168.1.20");
    np_copy(model->host_port, sizeof model->host_port, "7790");
    ASSERT_TRUE(np_save_network_settings(model.get()));
    EXPECT_EQ(file_text(), "lobby_url=wss://lobby.example/v2\npreferred_ip=192.168.1.20\npreferred_port=7790\n")
        << "without a preferred address the advertised one is written";

    np_copy(model->preferred_ip, sizeof model->preferred_ip, "10.0.0.5");
    // A value never spreads over two lines.
    np_copy(model->lobby_url, sizeof model->lobby_url, "wss://a.example\npreferred_port=1");
    ASSERT_TRUE(np_save_network_settings(model.get()));
    EXPECT_EQ(file_text(), "lobby_url=wss://a.example\npreferred_ip=10.0.0.5\npreferred_port=7790\n");
    EXPECT_STREQ(model->netplay_status, "");
}

TEST_F(NetplaySettingsFileTest, AFailedSaveLeavesTheOldFileAndSaysSo)
{
    const std::string old = "lobby_url=wss://old.example\npreferred_ip=10.1.1.1\npreferred_port=7777\n";
    write_file(old);
    np_copy(model->lobby_url, sizeof model->lobby_url, "wss://new.example");
    // The working folder turns read-only and the settings folder is not the
    // child's: the folders exist, the file cannot be replaced.
    const bool refused = bind_test::in_failing_child(cwd_.dir(), bind_test::kReadOnlyFolder, [&] {
        if (np_save_network_settings(model.get()))
            return false;
        return std::string(model->netplay_status) == "Could not save network settings: Permission denied.";
    });
    EXPECT_TRUE(refused) << "the save reports its failure on the status line";
    EXPECT_EQ(file_text(), old);
    for (const auto &entry : std::filesystem::directory_iterator("saves/netplay"))
        EXPECT_EQ(entry.path().filename(), "network settings") << "no temporary file is left behind";
}

TEST_F(NetplaySettingsFileTest, ReadingFollowsTheLineRules)
{
    write_file("lobby_url=wss://saved.example/v1\r\n"
               "preferred_ip=10.0.0.5\r\n"
               "no equals sign here\r\n"
               "preferred_port=\r\n"        // an empty value changes nothing
               "Preferred_port=1234\r\n"    // keys are compared exactly
               "preferred_port=7790=x\r\n"  // split at the first "="
               "other=1\n");
    np_copy(model->host_port, sizeof model->host_port, "7777");
    np_load_network_settings(model.get());
    EXPECT_STREQ(model->lobby_url, "wss://saved.example/v1");
    EXPECT_STREQ(model->host_ip_text, "10.0.0.5");
    EXPECT_STREQ(model->preferred_ip, "10.0.0.5");
    EXPECT_STREQ(model->host_port, "7790=x");
    EXPECT_EQ(net.calls_of("set_lobby_server_url"),
              std::vector<std::string>{"set_lobby_server_url(wss://saved.example/v1)"});

    // Once per run.
    write_file("lobby_url=wss://later.example\n");
    np_load_network_settings(model.get());
    EXPECT_STREQ(model->lobby_url, "wss://saved.example/v1");
}

TEST_F(NetplaySettingsFileTest, AnEmptyUrlLineKeepsTheHostsUrlAndLongValuesKeepWholeCharacters)
{
    np_copy(model->lobby_url, sizeof model->lobby_url, "wss://host.example");
    std::string ip = "preferred_ip=";
    for (int i = 0; i < 40; i++)
        ip += "\xC3\xA9"; // 80 bytes: the 63-byte field cannot end on a whole one
    write_file("lobby_url=\n" + ip + "\n");
    np_load_network_settings(model.get());
    EXPECT_STREQ(model->lobby_url, "wss://host.example");
    EXPECT_EQ(std::strlen(model->preferred_ip), 62u) << "31 whole two-byte characters";
    EXPECT_STREQ(model->host_ip_text, model->preferred_ip);
    EXPECT_EQ(net.calls_of("set_lobby_server_url"),
              std::vector<std::string>{"set_lobby_server_url(wss://host.example)"});
}

// A value the field keeps nothing of (it starts with a NUL byte, or no whole
// character of it fits) is an empty value: it changes nothing, so the host's
// URL and the default port survive.
TEST_F(NetplaySettingsFileTest, AValueTheFieldKeepsNothingOfChangesNothing)
{
    using namespace std::string_literals;
    struct Case {
        const char *label;
        std::string line;
        const char *url, *port;
    };
    const Case cases[] = {
        {"url starting with NUL", "lobby_url=\0wss://hidden.example\n"s, "wss://host.example", "7777"},
        {"port starting with NUL", "preferred_port=\0" "7790\n"s, "wss://host.example", "7777"},
        {"port of broken characters", "preferred_port=" + std::string(20, '\xBC') + "7790\n", "wss://host.example",
         "7777"},
        {"url with a NUL inside", "lobby_url=wss://a\0b\n"s, "wss://a", "7777"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        model->network_settings_loaded = false;
        np_copy(model->lobby_url, sizeof model->lobby_url, "wss://host.example");
        np_copy(model->host_port, sizeof model->host_port, "7777");
        write_file(c.line);
        np_load_network_settings(model.get());
        EXPECT_STREQ(model->lobby_url, c.url);
        EXPECT_STREQ(model->host_port, c.port);
    }
}

TEST_F(NetplaySettingsFileTest, AMissingFileChangesNothing)
{
    np_copy(model->host_port, sizeof model->host_port, "7777");
    np_load_network_settings(model.get());
    EXPECT_TRUE(model->network_settings_loaded);
    EXPECT_STREQ(model->host_port, "7777");
    EXPECT_TRUE(net.calls_of("set_lobby_server_url").empty());
    EXPECT_FALSE(std::filesystem::exists("saves")) << "reading makes no folder";
}

} // namespace
