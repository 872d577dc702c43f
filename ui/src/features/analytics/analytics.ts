// Usage events and named analytics events. The reporters are not connected yet, so both
// calls are accepted and dropped; callers already state what they would report.
export function reportEvent(_id: number): void {}
export function track(_name: string, _props: Record<string, unknown> = {}): void {}
