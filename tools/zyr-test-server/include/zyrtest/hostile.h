// A market server that misbehaves: bar-block answers that a download client must take
// apart with care. Two shapes:
// - by item (install_hostile_blocks): each named item of the market gets one odd answer,
//   to its second block request (the first is the market's, so the item has good bars
//   before it); every other request, and the item's later ones, get the market's answer.
//   So a client that stores what a record holds, passes over what it has, refuses what it
//   cannot keep and asks again later ends with every bar.
// - by place in the connection (install_spoiled_block): the Nth block request (one that
//   names an item) of each connection gets the odd answer when the one before it asked for
//   the same item and interval (so the row has a good block just before); every other
//   request gets the market's answer.
//
// The odd blocks, each built from the market's answer to that request:
//   garbage        the group's bytes after the first record id are random
//   zero-price     the second bar's open is 0 (a not-a-number sent as 0)
//   negative       the second bar's low is below 0
//   negative-close the second bar's close is -0.00006 and its low 0 (a spread's bar)
//   huge           the second bar's high is 16777215 (the largest magnitude of the wire's
//                  packed decimals)
//   epoch          the second bar starts at 1970-01-01 00:00
//   backwards      the bars come newest first
//   before-start   the block starts one bar before the asked start (the bar the client has)
//   keepalive      no answer: a keepalive packet instead
//   silence        no answer and nothing else
//   twice          the market's answer, sent twice
//   endless-close  the second bar's close is "inf" (with doubles, +infinity)
//   endless-volume the second bar's volume is +infinity (doubles only)
//   beyond-range   the second bar's high is 1e39 (past what a single float holds)
//   nan-open       the second bar's open is the text "nan" (texts only, as the next two)
//   ind-low        the second bar's low is the text "-1.#IND"
//   overflow-close the second bar's close is the text "1e999" (past any double)
//
// Threads: the server's handler threads run the rule (under the model's lock for its
// reads); the counts are the server's own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "zyrtest/market.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace zyrtest {

enum class BadBlock {
    Garbage,
    ZeroPrice,
    Negative,
    NegativeClose,
    Huge,
    Epoch,
    Backwards,
    BeforeStart,
    Keepalive,
    Silence,
    Twice,
    EndlessClose,
    EndlessVolume,
    BeyondRange,
    NanOpen,
    IndLow,
    OverflowClose
};

const char* bad_block_name(BadBlock bad);
// Parses a name of the list above; false when it is none of them.
bool parse_bad_block(const std::string& name, BadBlock* bad);

// Sets the rule of the bar requests on the server: it must come before the model's own
// (TableModel::install), as the first rule of a kind answers. bad: item name -> its bad
// block.
void install_hostile_blocks(TestServer& server, TableModel& model, std::shared_ptr<const Market> market,
                            std::map<std::string, BadBlock> bad);
// The same place (before the model's rule), for the Nth block request (from 1) of each
// connection.
void install_spoiled_block(TestServer& server, TableModel& model, std::shared_ptr<const Market> market, int nth,
                           BadBlock bad);

}  // namespace zyrtest
