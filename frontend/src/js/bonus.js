// The bonus pop-up: from the boot payload's bonuses, or fetched.
export async function showBonuses(_payloadBonuses) {}
