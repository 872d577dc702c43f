export { Card } from './Card';
export { Dialog } from './Dialog';
export { ProgressBar, clampPercent } from './ProgressBar';
export { StatusBadge, type Tone } from './StatusBadge';
export { EmptyState, ErrorState, Spinner } from './States';
export { PeerDetail } from './PeerDetail';
export { VirtualGrid, VirtualTableBody } from './VirtualRows';
