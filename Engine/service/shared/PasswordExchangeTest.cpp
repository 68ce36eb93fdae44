/*
 * Runs the password exchange and its two messages inside one process, with no engine or link. Two
 * PasswordExchange objects stand for the two sides, and each is handed the other's ownValue()
 * directly. Exponents are drawn afresh in every start, so apart from the modulus the exchange
 * tests compare results with one another and with status codes, not with fixed digests. The
 * message test builds valid bytes first, then alters lengths in copies to reach the parsers'
 * refusals.
 */
#include "Engine/service/shared/PasswordExchange.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {
namespace {

using Digest = std::array<uint8_t, 20>;

TEST(PasswordExchange, TheModulusIsTheSecondOakleyGroup) {
  const auto& p = ExchangeModulus();
  // RFC 2409 6.2: FFFFFFFF FFFFFFFF C90FDAA2 2168C234 ... ECE65381 FFFFFFFF FFFFFFFF.
  const uint8_t head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34};
  const uint8_t tail[] = {0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), p.begin()));
  // The elements are single bytes, so sizeof gives 12 and the comparison covers indices 116 to 127
  // of the 128.
  EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), p.end() - sizeof tail));
}

TEST(PasswordExchange, BothSidesReachTheSameValueAndEachStartDrawsAFreshExponent) {
  const uint8_t secret[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Digest base = ExchangeBase(secret, sizeof secret, nullptr, 0);
  PasswordExchange client;
  PasswordExchange server;
  ASSERT_EQ(client.start(base.data(), base.size()), kStatusOk);
  ASSERT_EQ(server.start(base.data(), base.size()), kStatusOk);
  Digest a{};
  Digest b{};
  // Both starts must come first: before its start a side's ownValue() is empty, which finish
  // refuses.
  ASSERT_EQ(client.finish(server.ownValue().data(), server.ownValue().size(), &a), kStatusOk);
  ASSERT_EQ(server.finish(client.ownValue().data(), client.ownValue().size(), &b), kStatusOk);
  EXPECT_EQ(a, b);
  EXPECT_NE(ExchangeProof(a), a);

  // A copy is needed, since ownValue() returns a reference to the member that the second start
  // replaces; a reference would be compared with itself.
  const std::vector<uint8_t> first = client.ownValue();
  ASSERT_EQ(client.start(base.data(), base.size()), kStatusOk);
  EXPECT_NE(client.ownValue(), first);
  // Another secret, or the same one bound to another channel, meets nothing.
  const uint8_t binding[] = {0xAB};
  const Digest bound = ExchangeBase(secret, sizeof secret, binding, sizeof binding);
  EXPECT_NE(bound, base);
  PasswordExchange other;
  ASSERT_EQ(other.start(bound.data(), bound.size()), kStatusOk);
  // The server still holds the exponent of its only start, because finish is const and can be
  // repeated with another peer.
  ASSERT_EQ(other.finish(server.ownValue().data(), server.ownValue().size(), &a), kStatusOk);
  ASSERT_EQ(server.finish(other.ownValue().data(), other.ownValue().size(), &b), kStatusOk);
  // Differing bases are not reported by either finish, which both return kStatusOk; the mismatch
  // shows only when the shared values, or proofs made from them, are compared.
  EXPECT_NE(a, b);
}

TEST(PasswordExchange, ValuesOutsideTwoToPMinusTwoAreRefused) {
  const auto& p = ExchangeModulus();
  std::vector<uint8_t> pMinusOne(p.begin(), p.end());
  // P ends in the byte 0xFF, so taking 1 or 2 off the last byte (0xFE, 0xFD) borrows nothing from
  // the bytes before it.
  pMinusOne.back() -= 1;
  std::vector<uint8_t> pMinusTwo(p.begin(), p.end());
  pMinusTwo.back() -= 2;
  const uint8_t base[] = {7, 7, 7};
  PasswordExchange exchange;
  Digest shared{};
  // P - 2 is within the range, so this refusal can come only from the missing start.
  EXPECT_EQ(exchange.finish(pMinusTwo.data(), pMinusTwo.size(), &shared),
            kStatusBadRequest);  // before start
  ASSERT_EQ(exchange.start(base, sizeof base), kStatusOk);
  // The number decides, not its width: {0, 0, 1} is refused as 1. The last entry is 129 bytes, one
  // longer than P.
  const std::vector<std::vector<uint8_t>> refused = {{},
                                                     {0},
                                                     {1},
                                                     {0, 0, 1},
                                                     pMinusOne,
                                                     std::vector<uint8_t>(p.begin(), p.end()),
                                                     std::vector<uint8_t>(129, 0)};
  for (const auto& value : refused) {
    EXPECT_EQ(exchange.finish(value.data(), value.size(), &shared), kStatusBadRequest)
        << value.size();
  }
  // Both ends of the range are accepted, by the same object that has just refused seven values.
  EXPECT_EQ(exchange.finish(pMinusTwo.data(), pMinusTwo.size(), &shared), kStatusOk);
  const uint8_t two[] = {2};
  EXPECT_EQ(exchange.finish(two, sizeof two, &shared), kStatusOk);
  const uint8_t one[] = {1};
  // The base obeys the same range: 1 raised to any exponent stays 1.
  EXPECT_EQ(PasswordExchange().start(one, sizeof one), kStatusBadRequest);
}

TEST(PasswordMessages, ResponseCarriesAShortValueWithItsLengthAndConfirmItsValue) {
  wire::PwdResponseCommand response;
  response.conversation = 41;
  // Twenty different bytes, so a proof read from a shifted offset would not compare equal.
  for (size_t i = 0; i < 20; ++i) response.proof[i] = static_cast<uint8_t>(i);
  response.value = {0x12, 0x34, 0x56};
  const auto built = wire::BuildPwdResponseCommand(response);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(built->size(), wire::kPwdResponseLength);
  // The value fills bytes 42 to 44, leaving 45 to 173 as the zeros checked here.
  EXPECT_TRUE(std::all_of(built->begin() + wire::kPwdResponseValueOffset + 3, built->end(),
                          [](uint8_t b) { return b == 0; }));
  const auto parsed = wire::ParsePwdResponseCommand(*built);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->conversation, 41u);
  EXPECT_EQ(parsed->proof, response.proof);
  EXPECT_EQ(parsed->value, response.value);

  response.value.assign(133, 1);
  EXPECT_FALSE(wire::BuildPwdResponseCommand(response).has_value());
  std::vector<uint8_t> tooLong = *built;
  // Sets the low byte of the 16-bit length; the high byte is already 0 from the built length of 3.
  // 42 + 133 = 175 passes the end of the field and of the 174-byte message alike.
  tooLong[wire::kPwdResponseValueLengthOffset] = 133;
  EXPECT_FALSE(wire::ParsePwdResponseCommand(tooLong).has_value());
  // A message that ends inside the value, or before the end of the proof,
  // is refused; one that ends with the proof and a value length of 0 is the
  // short form an encryption conversation is answered in.
  auto cutTo = [&](size_t size, uint16_t valueLength) {
    std::vector<uint8_t> cut(built->begin(), built->begin() + static_cast<std::ptrdiff_t>(size));
    // The total length is rewritten to match the cut, so a refusal comes from the proof or value
    // bounds and not from a head that disagrees with the size. One byte is enough, as no cut
    // exceeds 174.
    cut[wire::kTotalLengthOffset] = static_cast<uint8_t>(cut.size());
    cut[wire::kPwdResponseValueLengthOffset] = static_cast<uint8_t>(valueLength);
    return wire::ParsePwdResponseCommand(cut);
  };
  // 44 bytes hold only two of the three value bytes announced.
  EXPECT_FALSE(cutTo(wire::kPwdResponseValueOffset + 2, 3).has_value());
  EXPECT_FALSE(cutTo(wire::kPwdResponseMinLength - 1, 0).has_value());
  const auto shortForm = cutTo(wire::kPwdResponseMinLength, 0);
  ASSERT_TRUE(shortForm.has_value());
  EXPECT_EQ(shortForm->proof, response.proof);
  EXPECT_TRUE(shortForm->value.empty());

  const std::vector<uint8_t> confirm = wire::BuildPwdConfirmReply(41, response.proof);
  EXPECT_EQ(confirm.size(), wire::kPwdConfirmLength);
  // An empty optional never equals a digest, so this checks both that parsing succeeded and what
  // it returned.
  EXPECT_EQ(wire::ParsePwdConfirmReply(confirm), response.proof);
  std::vector<uint8_t> shortConfirm(confirm.begin(), confirm.end() - 1);
  shortConfirm[wire::kTotalLengthOffset] = static_cast<uint8_t>(shortConfirm.size());
  EXPECT_FALSE(wire::ParsePwdConfirmReply(shortConfirm).has_value());
}

}  // namespace
}  // namespace norvane
