import type { TextGroup } from '../types';

export const home: TextGroup = {
  deploy_button: 'Triển khai một chạm',
  feature_auto_pc: 'Tự thao tác máy tính',
  feature_more: 'Còn nhiều khả năng chờ bạn khám phá',
  feature_organize_files: 'Sắp xếp tệp',
  feature_remote_phone: 'Ra lệnh từ xa bằng điện thoại',
  feature_track_trend: 'Theo dõi xu hướng nóng',
  feature_web_report: 'Tạo báo cáo từ trang web',
  hero_highlight: 'Trợ lý AI cá nhân',
  hero_title: 'Thực sự làm được việc:',
  slogan_1: 'Chỉ một câu, máy tính tự làm việc',
  slogan_2: 'Sắp xếp tệp, viết báo cáo, cứ giao cho nó',
  slogan_3: 'Chạy trên máy của bạn, dữ liệu không ra ngoài',
  slogan_4: 'Không cần dòng lệnh, triển khai trong vài phút',
  slogan_5: 'Kết nối công cụ trò chuyện quen thuộc, ra lệnh mọi lúc mọi nơi',
  slogan_6: 'Thân thiện với mạng Trung Quốc, cài đặt nhanh',
  version_info: 'Phiên bản {version}',
};
