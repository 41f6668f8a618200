#pragma once
// The door's protocol table: what the caller types, what the menu shows,
// the figures of the time estimate, and the maker of the row's sender with
// the settings the door gives it. A row is all the door knows of a
// protocol: adding one is its sender's file and one row here.
#include <memory>

#include "platform/protocol/senders.h"

namespace leaf {

struct ProtocolRow {
  char Key;
  const char* MenuText;
  EstimateParams Estimate;
  // Makes the sender on the port, with the door's settings for it.
  std::unique_ptr<Sender> (*Make)(Port& port, Clock& clock);
};

// Rows in key order, "1" to "7".
const ProtocolRow* ProtocolRows(int* count);
const ProtocolRow* FindProtocolRow(char key);

// Creates the row's sender on the port with the row's settings applied;
// null when the key is not in the table or the sender cannot be made.
std::unique_ptr<Sender> CreateSenderForKey(char key, Port& port, Clock& clock);

}  // namespace leaf
