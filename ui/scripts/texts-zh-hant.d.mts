export function toTraditional(text: string): string;
