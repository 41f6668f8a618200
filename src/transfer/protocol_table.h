#pragma once
// The door's protocol table: what the caller types, what the menu shows,
// which sender with which settings, and the figures of the time estimate.
#include <memory>

#include "platform/protocol/senders.h"

namespace leaf {

struct ProtocolRow {
  char Key;
  const char* MenuText;
  const char* Name;
  EstimateParams Estimate;
};

// Rows in key order, "1" to "7".
const ProtocolRow* ProtocolRows(int* count);
const ProtocolRow* FindProtocolRow(char key);

// Creates the row's sender on the port with the row's settings applied;
// null when the key is not in the table or the sender cannot be made.
std::unique_ptr<Sender> CreateSenderForKey(char key, Port& port, Clock& clock);

}  // namespace leaf
