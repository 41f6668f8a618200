#include "platform/protocol/senders.h"

namespace leaf {

// Not written yet: the protocol menu treats a missing sender like an
// invalid answer.
std::unique_ptr<Sender> MakeKermitSender(Port&, Clock&, const KermitSettings&) { return nullptr; }

}  // namespace leaf
