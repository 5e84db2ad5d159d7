#include "core/EventSource.h"
#include "core/Events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Korvane::EventSource;
using Korvane::IEventListener;
using Korvane::UpdateManager::ProductChangedEvent;

// Records the order in which listeners were called.
struct Recorder : IEventListener<ProductChangedEvent> {
    explicit Recorder(std::vector<const Recorder*>& calls) : calls(calls) {}
    void OnEvent(const ProductChangedEvent& event) override {
        calls.push_back(this);
        lastSku = event.key.sku;
    }
    std::vector<const Recorder*>& calls;
    std::string lastSku;
};

TEST(EventSourceTest, ListenersCalledOnceEachInAddressOrder) {
    std::vector<const Recorder*> calls;
    std::vector<Recorder> listeners(3, Recorder(calls));  // contiguous: addresses ascend with the index
    EventSource<ProductChangedEvent> source;
    source.AddListener(&listeners[2]);
    source.AddListener(&listeners[0]);
    source.AddListener(&listeners[2]);  // twice: still called once
    source.AddListener(nullptr);
    source.AddListener(&listeners[1]);
    source.Raise(ProductChangedEvent{{"sku", "soft"}});
    EXPECT_EQ(calls, (std::vector<const Recorder*>{&listeners[0], &listeners[1], &listeners[2]}));
    EXPECT_EQ(listeners[1].lastSku, "sku");

    calls.clear();
    Recorder stranger(calls);
    source.RemoveListener(&stranger);  // never registered: nothing changes
    source.RemoveListener(&listeners[1]);
    source.Raise(ProductChangedEvent{});
    EXPECT_EQ(calls, (std::vector<const Recorder*>{&listeners[0], &listeners[2]}));
}

TEST(EventSourceTest, RaisingWithoutListenersDoesNothing) {
    EventSource<ProductChangedEvent> source;
    source.Raise(ProductChangedEvent{{"a", "soft"}});
    std::vector<const Recorder*> calls;
    Recorder late(calls);
    source.AddListener(&late);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
