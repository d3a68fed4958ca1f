// The records that cross the bridge, as the back end writes them.
// contract/bridge.json names them for each command's result and each
// event's payload; their fields are declared once, in contract/records.json,
// and generated into records.gen.ts. This module is where the page imports
// their types from; a newly declared record is here at once.
export type * from "./records.gen";
