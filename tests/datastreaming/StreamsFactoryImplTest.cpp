#include "src/StreamsFactoryImpl.hpp"

#include <gmock/gmock.h>

#include <stdexcept>

#include "TransportSuite.hpp"
#include "transports/memory/MemoryTransport.hpp"

namespace kestrel::streams {
namespace {

using Config = datastreaming::DataSteamingConfig;
using Map = datastreaming::ConfigurationMap;
using testing::AllOf;
using testing::HasSubstr;

TEST(StreamsFactoryImpl, UnknownEndpointFailsWithTheSchemesThatAreKnownAndNothingOfItIsRepeated) {
  for (const std::string endpoint : {"http://s3cret:s3cret@host", "s3cret:s3cret@host"}) {
    StreamsFactoryImpl factory;
    factory.configure({{Config::DATASTREAMING_SERIVCE_URL, endpoint}});
    const auto open = [&] { (void)factory.getStream("s", {}); };
    EXPECT_THAT(open, testing::ThrowsMessage<std::runtime_error>(
                          AllOf(HasSubstr("memory:"), testing::Not(HasSubstr("s3cret")))));
    EXPECT_TRUE(factory.statistics().empty()) << "a stream that was not opened is not counted";
  }
}

TEST(StreamsFactoryImpl, BadSettingIsRefusedByItsKeyAndNothingOfItsCallIsTaken) {
  const std::tuple<std::string, std::any, std::string> cases[] = {
      {Config::QXA_TOKEN, "a C string", "std::string"},
      {Config::WS_PING_INTERVAL_S, std::string("-1"), "-1"},
      {Config::WS_MAX_RECONN_ATTEMPTS, std::string("3x"), "3x"},
      {Config::PRODUCER_ACK, std::string("yes"), "\"NO\" or \"YES\""}};
  const Map::value_type endpoint{Config::DATASTREAMING_SERIVCE_URL, std::string("udp:")};
  for (const auto& [key, value, complaint] : cases) {
    const Map::value_type bad{key, value};
    // Whichever of the two the map gives first.
    for (const auto& settings : {Map{bad, endpoint}, Map{endpoint, bad}}) {
      StreamsFactoryImpl factory;
      EXPECT_THAT([&] { factory.configure(settings); },
                  testing::ThrowsMessage<std::invalid_argument>(AllOf(HasSubstr(key), HasSubstr(complaint))));
      EXPECT_NO_THROW((void)factory.getStream("s", {})) << "the endpoint has changed";
    }
  }
}

TEST(StreamsFactoryImpl, OpenStreamsKeepTheirTransportWhenTheEndpointChanges) {
  int made = 0;
  StreamsFactoryImpl factory([&](auto&&) { return ++made, std::make_shared<MemoryTransport>(); });
  const auto stream = factory.getStream("", {});
  (void)factory.getStream("", {});
  EXPECT_EQ(made, 1) << "streams share the connection";
  factory.configure({{Config::DATASTREAMING_SERIVCE_URL, std::string("udp://nowhere")}});
  EXPECT_NO_THROW(factory.createProducer(stream, {})->start().get());
  EXPECT_EQ(made, 1);
  (void)factory.getStream("", {});
  EXPECT_EQ(made, 2);
}

TEST(StreamsFactoryImpl, SumsUpStreamsThatEndedLongAgoAndLosesNothingOfThem) {
  StreamsFactoryImpl factory;
  const auto use = [&](const std::string& id) {
    auto stream = factory.getStream(id, {});
    sendText(*startProducer(factory, stream), "12345");
    return stream;
  };
  constexpr std::uint64_t streams = 10 * OpenedStreams::keptEnded;
  const auto held = use("held");
  for (std::uint64_t i = 2; i <= streams; ++i) (void)use(i % 2 ? std::to_string(i) : "");
  const auto entries = factory.statistics();
  EXPECT_LE(entries.size(), 2 * OpenedStreams::keptEnded + 2);
  EXPECT_EQ(entries.front().streamId, "held") << "it has not ended";
  EXPECT_EQ(entries.back().endedStreams, streams - (entries.size() - 1));
  std::uint64_t bytes = 0;
  for (const auto& entry : entries) bytes += entry.bytesSent;
  EXPECT_EQ(bytes, 5 * streams);
  (void)use("3");
  EXPECT_EQ(factory.statistics().end()[-2].messagesSent, 1U) << "what was summed up begins anew";
}

}  // namespace
}  // namespace kestrel::streams
