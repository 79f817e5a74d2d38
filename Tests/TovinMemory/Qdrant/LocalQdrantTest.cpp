#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Support/FakeQdrant.h"
#include "Support/TempDir.h"
#include "TovinMemory/Qdrant/LocalQdrant.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

// A socket table in the form of /proc/net/tcp.
std::filesystem::path socketTable(const test::TempDir& folder,
                                  const std::vector<std::tuple<int, std::string, unsigned>>& rows) {
    std::string text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    int slot = 0;
    for (const auto& [port, state, uid] : rows) {
        text += fmt::format(
            "   {}: 0100007F:{:04X} 00000000:0000 {} 00000000:00000000 00:00000000 00000000 "
            "{:5}        0 {} 1 0000000000000000 100 0 0 10 0\n",
            slot, port, state, uid, 1000 + slot);
        ++slot;
    }
    const auto path = folder / "tcp";
    files::writeAtomically(path, text);
    return path;
}

TEST(LocalQdrantTest, TheKeyIsMadeOnceAndKeptPrivately) {
    test::TempDir folder;
    const auto storage = folder / "Tovin" / "Memory";
    const std::string key = localQdrantKey(storage);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(localQdrantKey(storage), key);
    struct stat info {};
    ASSERT_EQ(stat((storage / "api-key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(storage.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(localQdrantKey(folder / "other"), key);
}

TEST(LocalQdrantTest, OnlyAListenerOfThisUserIsTrusted) {
    test::TempDir folder;
    const unsigned me = getuid(), other = getuid() + 4242;
    const auto table = socketTable(folder, {{6333, "01", other},  // a connection, not a listener
                                            {6334, "0A", other},
                                            {6335, "0A", me}});
    EXPECT_EQ(listenerOwner(6333, {table}), std::nullopt);
    EXPECT_EQ(listenerOwner(6334, {table}), other);
    EXPECT_EQ(listenerOwner(6335, {table}), me);
    EXPECT_EQ(listenerOwner(6335, {folder / "missing"}), std::nullopt);
    EXPECT_NO_THROW(requireOwnListener(6335, {table}));
    EXPECT_NO_THROW(requireOwnListener(6333, {table}));

    // A store whose check finds another user's listener sends nothing, key included.
    test::FakeQdrant qdrant({.apiKey = "k"});
    const auto foreign = socketTable(folder, {{qdrant.port(), "0A", other}});
    QdrantStore store =
        QdrantStore::local(qdrant.url(), std::make_shared<HttpClient>(), std::string("k"),
                           [&] { requireOwnListener(qdrant.port(), {foreign}); });
    try {
        store.prepare(3, {});
        FAIL() << "prepared";
    } catch (const QdrantError& error) {
        EXPECT_EQ(error.kind(), QdrantError::Kind::untrusted);
    }
    EXPECT_EQ(qdrant.server().requestCount(), 0u);
}

TEST(LocalQdrantTest, TheLocalStoreSendsTheInstallsKey) {
    test::TempDir folder;
    const std::string key = localQdrantKey(folder.path());
    test::FakeQdrant qdrant({.apiKey = key});
    // This process listens on the fake's port, so the real socket tables pass it.
    QdrantStore store =
        makeLocalQdrantStore(qdrant.port(), folder.path(), std::make_shared<HttpClient>());
    store.prepare(3, {});
    EXPECT_TRUE(qdrant.hasCollection("memories"));
}

}  // namespace
}  // namespace tovin
