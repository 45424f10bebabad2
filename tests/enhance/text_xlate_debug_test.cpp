// The translation diagnostics: every reply is whole JSON (python3's json
// parses it) with its length returned, at the debug server's 1 MiB and at
// buffers too small for every list entry.
#include "text_xlate_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <sys/wait.h>

namespace {

// Asks the translation module for its diagnostics and checks the replies as text. reply runs one
// command in a buffer of a chosen size and verifies length and terminator, load_busy_tables fills
// the module with more entries than a small buffer can hold, and json_problems hands collected
// replies to Python in one run. Switches such as PSX_LANG and PSX_XLATE_CAPTURE are set before
// init. The base fixture supplies the data folder and the cleared guest RAM, so its SetUp runs
// first and its TearDown last.
class TextXlateDebug : public TextXlateTest {
  protected:
    // "vpatch" reads VRAM through the software renderer.
    void SetUp() override
    {
        TextXlateTest::SetUp();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
    }
    void TearDown() override
    {
        gpu_init();
        TextXlateTest::TearDown();
    }

    // python3's json over each text in one run; per text "" when it parses,
    // else the complaint.
    std::vector<std::string> json_problems(const std::vector<std::string> &texts)
    {
        // The files are passed in the order of texts, so output line i is the verdict on text i.
        std::string args;
        for (size_t i = 0; i < texts.size(); i++) {
            const std::filesystem::path file = data_dir / ("reply" + std::to_string(i) + ".json");
            write_file(file, texts[i]);
            args += " " + file.string();
        }
        const std::filesystem::path out = data_dir / "problems.txt";
        // Prints one line per file, whatever happens: an empty one on success, else the
        // exception's repr, which keeps line breaks escaped and so stays on one line.
        write_file(data_dir / "check.py",
                   "import json, sys\n"
                   "for name in sys.argv[1:]:\n"
                   "    try:\n"
                   "        json.load(open(name, encoding='utf-8'))\n"
                   "        print('')\n"
                   "    except Exception as e:\n"
                   "        print(repr(e))\n");
        const std::string cmd = "python3 " + (data_dir / "check.py").string() + args + " >" + out.string();
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 did not run";
        std::vector<std::string> problems;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            problems.push_back(line);
        // An empty string means the text parsed, so missing lines must not become empty ones. If
        // Python stops after 3 of 10 files, the other 7 read "no answer", and callers can still
        // index by text.
        problems.resize(texts.size(), "no answer");
        return problems;
    }

    // Reply to command in a buffer of capacity; checks the returned length
    // and the terminator.
    std::string reply(const char *command, int capacity)
    {
        // Filled with a visible character, so a terminator that was never written shows up instead
        // of passing as a zero already there.
        std::vector<char> buffer(static_cast<size_t>(capacity), '#');
        const int n = text_xlate_debug_json(command, buffer.data(), capacity);
        EXPECT_GE(n, 0);
        EXPECT_LT(n, capacity);
        // The checks above do not stop the test, so a bad length has to leave here before it is
        // used as an index.
        if (n < 0 || n >= capacity)
            return "";
        EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
        // Equal lengths rule out a NUL inside the reply, which the check at position n alone would
        // miss.
        EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(n));
        return std::string(buffer.data(), static_cast<size_t>(n));
    }

    // Many labels, patches and captured records, texts that need escaping.
    void load_busy_tables()
    {
        std::string table;
        for (int i = 0; i < 100; i++) {
            char addr[16];
            std::snprintf(addr, sizeof addr, "0x%08x", 0x80040000u + 16u * static_cast<unsigned>(i));
            table += std::string("[[glyph_label]]\naddr = ") + addr +
                     "\nsrc_hex = \"8140\"\nen = \"say \\\"hi\\\" \\\\ back\\\\slash \\u0001 \xC3\xA9 " +
                     std::to_string(i) + "\"\n";
        }
        // The patches are one pixel wide at x = 0, 2, 4 up to 398, so no two touch.
        for (int i = 0; i < 200; i++)
            table += "[[vram_patch]]\nx = " + std::to_string(i * 2) + "\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\n"
                     "en_hex = \"0200\"\n";
        table += "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n";
        write_table("busy.toml", table);
        setenv("PSX_XLATE_CAPTURE", "1", 1);
        // Overrides the "en" that init passes, which puts a quote and a backslash into the
        // reported language.
        setenv("PSX_LANG", "en\"\\", 1);
        init();
        cpu.gpr[29] = 0x801FFF04u;
        for (uint32_t i = 0; i < 60; i++) {
            Bytes record;
            // Sixty two-byte characters, with second bytes from 0x9F to 0xEE. Starting one
            // character later for each i makes the sixty records differ in text although they
            // share one address. At 240 hex digits apiece they outgrow the 4096-byte buffer.
            for (uint32_t k = 0; k < 60; k++)
                record.insert(record.end(), {0x82, static_cast<uint8_t>(0x9F + (i + k) % 80)});
            record.push_back(0);
            poke(0x80100000u, record);
            // Set again every round, since a dispatch may redirect the register.
            cpu.gpr[4] = 0x80100000u;
            dispatch();
        }
    }
};

TEST_F(TextXlateDebug, EveryReplyIsWholeJsonAtEveryCapacity)
{
    load_busy_tables();
    std::vector<std::string> names, texts;
    for (const char *command : {"stats", "vpatch", "glyph", "todo", "all", "reload"}) {
        names.push_back(std::string(command) + " at 1 MiB");
        texts.push_back(reply(command, 1 << 20));
    }
    for (const char *command : {"vpatch", "glyph", "todo", "all"}) {
        // Asked again after the reload above, so the full and the shortened reply describe the
        // same tables.
        const std::string whole = reply(command, 1 << 20);
        for (int capacity : {600, 4096}) {
            const std::string name = std::string(command) + " at " + std::to_string(capacity);
            SCOPED_TRACE(name);
            const std::string text = reply(command, capacity);
            ASSERT_FALSE(text.empty());
            EXPECT_LT(text.size(), whole.size()) << "the small buffer holds only some entries";
            // The unused space must be smaller than 400 bytes, room for about one entry: at
            // capacity 4096 the reply has to be longer than 3696.
            EXPECT_GT(text.size() + 400, static_cast<size_t>(capacity)) << "whole entries fill the buffer";
            names.push_back(name);
            texts.push_back(text);
        }
    }
    const std::vector<std::string> problems = json_problems(texts);
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_EQ(problems[i], "") << names[i] << ": " << texts[i].substr(0, 400);
}

TEST_F(TextXlateDebug, LabelTextsAndTheLanguageAreEscaped)
{
    load_busy_tables();
    const std::string glyphs = reply("glyph", 1 << 20);
    // The quote, backslash and control character come back escaped, while the accented letter
    // stays as its two UTF-8 bytes. The closing 0 is the number of the first label.
    EXPECT_NE(glyphs.find("\"en\":\"say \\\"hi\\\" \\\\ back\\\\slash \\u0001 \xC3\xA9 0\""), std::string::npos)
        << glyphs.substr(0, 300);
    EXPECT_NE(reply("stats", 1 << 20).find("\"lang\":\"en\\\"\\\\\""), std::string::npos);
}

TEST_F(TextXlateDebug, SimpleRepliesReadAsTheyShould)
{
    write_table("a.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n"
                          "[[entry]]\nsrc_hex = \"82a482a6\"\nen = \"Yes\"\n");
    init();
    // Capture is off and nothing was dispatched, so there is nothing to list.
    EXPECT_EQ(reply("todo", 1 << 20), "[]");
    EXPECT_EQ(reply("glyph", 1 << 20), "[]");
    EXPECT_EQ(reply("vpatch", 1 << 20), "{\"applied_now\":0,\"patches\":[]}");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(reply("reload", 1 << 20), "{\"reloaded\":true,\"entries\":2}");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[xlate] loaded 2 entries"), std::string::npos);
    // A null command is answered as "stats".
    EXPECT_EQ(reply(nullptr, 1 << 20), reply("stats", 1 << 20));
    EXPECT_EQ(reply("stats", 1 << 20),
              "{\"lang\":\"en\",\"apply\":true,\"capture\":false,\"table_entries\":2,\"distinct_captured\":0,"
              "\"calls\":0,\"hits\":0,\"glyph_labels\":0,\"glyph_patched\":0,\"glyph_pending\":0,\"vram_patches\":0,"
              "\"vram_applied\":0,\"msg_inplace\":0,\"msg_inplace_patched\":0,\"msg_inplace_pending\":0}");
}

TEST_F(TextXlateDebug, ACapturedRecordListsItsFields)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    init();
    poke(0x80100000u, {0x82, 0xA0, 0x82, 0xA2, 0xFF, 0xFF});
    cpu.gpr[4] = 0x80100000u;
    cpu.gpr[31] = 0x80012344u;
    dispatch(0x80045670u);
    // With no table entry the first dispatch leaves the register alone, so the second meets the
    // same record and raises its count to 2 instead of adding another.
    dispatch(0x80045670u);
    const std::string text = reply("todo", 1 << 20);
    // The length of 4 leaves out the FFFF ending, which is reported as term. The pc is the
    // dispatched function and ra comes from register 31.
    EXPECT_NE(text.find("\"addr\":\"80100000\",\"pc\":\"80045670\",\"ra\":\"80012344\",\"len\":4,\"count\":2,"
                        "\"term\":\"ffff\",\"xl\":false,\"hex\":\"82a082a2\"}]"),
              std::string::npos)
        << text;
}

TEST_F(TextXlateDebug, NoBufferOrNoRoomGivesNothing)
{
    char one = '#';
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);
    // With a capacity of 0 not even the terminator may be written, so the byte keeps its value.
    EXPECT_EQ(text_xlate_debug_json("stats", &one, 0), 0);
    EXPECT_EQ(one, '#');
    // Even the empty list "[]" needs three bytes with its terminator, so one byte gets the
    // terminator alone.
    EXPECT_EQ(text_xlate_debug_json("todo", &one, 1), 0);
    EXPECT_EQ(one, '\0');
    char small[40];
    // Lists can drop entries to fit, but "stats" is a single object, so a short buffer gets an
    // empty string.
    EXPECT_EQ(text_xlate_debug_json("stats", small, sizeof small), 0) << "a reply that cannot fit is not cut";
    EXPECT_EQ(small[0], '\0');
}

}  // namespace
