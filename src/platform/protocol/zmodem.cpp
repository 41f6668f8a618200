#include "platform/protocol/senders.h"

namespace leaf {

// Not written yet: the protocol menu treats a missing sender like an
// invalid answer.
std::unique_ptr<Sender> MakeZmodemSender(Port&, Clock&, const ZmodemSettings&) { return nullptr; }

}  // namespace leaf
