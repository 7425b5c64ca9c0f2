#include "pre_session/controller/NameResolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "tests/fixtures/patience.h"

namespace {

// The lookup runs on the resolver's own worker; waiting for its completion
// to be ready is waiting on that thread.
bool poll_until_finished(NameResolver& resolver)
{
    halv_test::poll_patiently(
        [&] {
            resolver.update();
            return resolver.isFinished();
        },
        "the name lookup", std::chrono::milliseconds(1));
    return true;
}

// Looks "localhost" up to the end and appends its addresses to `out`; every
// appended one must be a loopback address.
void expect_localhost_resolves(NameResolver& resolver, NameResolver::AddressList& out)
{
    resolver.resolve("localhost");
    ASSERT_TRUE(poll_until_finished(resolver));
    ASSERT_FALSE(resolver.hasError());
    const size_t before = out.size();
    ASSERT_TRUE(resolver.addresses(out));
    ASSERT_GT(out.size(), before);
    for (size_t i = before; i < out.size(); ++i)
        EXPECT_TRUE(out[i] == "127.0.0.1" || out[i] == "::1") << out[i];
}

}  // namespace

TEST(NameResolver, NothingIsReportedBeforeTheCompletionRanInsideUpdate)
{
    NameResolver resolver;
    EXPECT_FALSE(resolver.isFinished());
    EXPECT_TRUE(resolver.hasError());
    resolver.resolve("127.0.0.1");
    EXPECT_FALSE(resolver.isFinished()) << "the completion only runs inside update()";
    NameResolver::AddressList out{"kept"};
    EXPECT_FALSE(resolver.addresses(out));
    EXPECT_EQ(out, (NameResolver::AddressList{"kept"}));
}

TEST(NameResolver, NumericAddressesComeBackAsTheirOwnText)
{
    for (const char* numeric : {"127.0.0.1", "::1"})
    {
        NameResolver resolver;
        resolver.resolve(numeric);
        ASSERT_TRUE(poll_until_finished(resolver)) << numeric;
        NameResolver::AddressList out;
        if (resolver.hasError())
        {
            // A machine without any address of that family configured
            // reports the lookup as failed; it then adds nothing.
            EXPECT_FALSE(resolver.addresses(out));
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_TRUE(resolver.addresses(out));
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front(), numeric);
    }
}

TEST(NameResolver, TheLoopbackNameResolvesToALoopbackAddress)
{
    NameResolver resolver;
    NameResolver::AddressList out{"earlier"};
    expect_localhost_resolves(resolver, out);
    EXPECT_EQ(out.front(), "earlier") << "addresses are appended";
}

TEST(NameResolver, AnEmptyNameFailsAndAddsNothing)
{
    NameResolver resolver;
    resolver.resolve("");
    ASSERT_TRUE(poll_until_finished(resolver));
    EXPECT_TRUE(resolver.hasError());
    NameResolver::AddressList out;
    EXPECT_FALSE(resolver.addresses(out));
    EXPECT_TRUE(out.empty());
}

// The user backs out while the lookup runs: the resolver goes with its lookup
// in flight. Its completion must never run into the freed resolver (the
// sanitizer build catches that), and the next lookup answers as usual.
TEST(NameResolver, AResolverLeftWhileLookingUpLeavesTheNextLookupWorking)
{
    auto abandoned = std::make_unique<NameResolver>();
    abandoned->resolve("localhost");
    abandoned.reset();

    NameResolver next;
    NameResolver::AddressList out;
    expect_localhost_resolves(next, out);
}
