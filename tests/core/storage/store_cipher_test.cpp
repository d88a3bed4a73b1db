#include "core/storage/store_cipher.h"

#include <QByteArray>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

QByteArray keyOf(char fill)
{
    return QByteArray(StoreCipher::KeySize, fill);
}

} // namespace

// Each thread keeps a cipher set up per key: values of several keys, sealed and opened in turn,
// and a value that fails to open in between, must not leave one key's state in another's value.
TEST(StoreCipher, KeysTakenInTurnEachOpenOnlyTheirOwnValues)
{
    const StoreCipher a(keyOf('a'));
    const StoreCipher b(keyOf('b'));
    const StoreCipher sameAsA(keyOf('a'));
    const QByteArray bill = R"({"orderId":"ORD-1","total":420})";

    const QByteArray byA = a.seal(bill, "orders_2026_12\x01ORD-1");
    const QByteArray byB = b.seal(bill, "orders_2026_12\x01ORD-1");
    EXPECT_NE(byA, byB);
    EXPECT_EQ(b.open(byA, "orders_2026_12\x01ORD-1"), std::nullopt); // another key
    EXPECT_EQ(a.open(byA, "orders_2026_12\x01ORD-2"), std::nullopt); // moved to another key
    QByteArray damaged = byA;
    damaged[20] = char(damaged[20] ^ 1);
    EXPECT_EQ(a.open(damaged, "orders_2026_12\x01ORD-1"), std::nullopt);
    // After each failure the same keys still open their own values, also through another
    // cipher of the same key.
    EXPECT_EQ(a.open(byA, "orders_2026_12\x01ORD-1"), bill);
    EXPECT_EQ(sameAsA.open(byA, "orders_2026_12\x01ORD-1"), bill);
    EXPECT_EQ(b.open(byB, "orders_2026_12\x01ORD-1"), bill);
    EXPECT_EQ(a.open(a.seal({}, "x"), "x"), QByteArray());

    // More keys than a thread keeps set up at once, taken in turn.
    std::vector<StoreCipher> many;
    for (char c = 'c'; c < 'c' + 7; ++c)
        many.emplace_back(keyOf(c));
    for (int round = 0; round < 3; ++round) {
        for (const StoreCipher &cipher : many) {
            const QByteArray sealed = cipher.seal(bill, "k");
            EXPECT_EQ(cipher.open(sealed, "k"), bill);
            EXPECT_EQ(a.open(sealed, "k"), std::nullopt);
        }
    }
}

// Nonces are drawn in batches: no two sealed values share one, on one thread or across threads,
// and a value sealed on one thread opens on another.
TEST(StoreCipher, EveryValueTakesANonceOfItsOwnOnAnyThread)
{
    const StoreCipher cipher(keyOf('k'));
    constexpr int PerThread = 2000;
    std::vector<QByteArray> sealed[4];
    std::vector<std::thread> threads;
    for (auto &out : sealed)
        threads.emplace_back([&cipher, &out] {
            for (int i = 0; i < PerThread; ++i)
                out.push_back(cipher.seal(QByteArray::number(i), "v"));
        });
    for (std::thread &t : threads)
        t.join();
    QSet<QByteArray> nonces;
    for (const auto &out : sealed) {
        for (int i = 0; i < PerThread; ++i) {
            nonces.insert(out[size_t(i)].left(12));
            ASSERT_EQ(cipher.open(out[size_t(i)], "v"), QByteArray::number(i));
        }
    }
    EXPECT_EQ(nonces.size(), 4 * PerThread);
}
